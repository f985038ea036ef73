/*
    Our own declarations of the VST 2.4 plug-in ABI that hosts speak, extended part: the 2.x
    opcodes, events, time information, pins and speaker arrangements, with the values and the
    memory layout that hosts expect. Only what JUCE's VST2 wrapper (and our loader tests) use
    is declared.

    JUCE includes this file inside a namespace, so it includes nothing but its sibling.
*/

#ifndef DROVAMAT_VST2_AEFFECTX_H
#define DROVAMAT_VST2_AEFFECTX_H

#include "aeffect.h"

#pragma pack(push, 8)

// Text lengths, each without the terminating zero.
enum VstStringConstants
{
    kVstMaxProgNameLen   = 24,
    kVstMaxParamStrLen   = 8,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen       = 64,
    kVstMaxLabelLen      = 64,
    kVstMaxShortLabelLen = 8
};

// Host -> plug-in opcodes added by 2.x; they continue the base numbering.
enum AEffectXOpcodes
{
    effProcessEvents = effSetChunk + 1, // 25: ptr = VstEvents*
    effCanBeAutomated,                  // 26
    effString2Parameter,                // 27
    effGetNumProgramCategories,         // 28: unused
    effGetProgramNameIndexed,           // 29
    effCopyProgram,                     // 30: unused
    effConnectInput,                    // 31: unused
    effConnectOutput,                   // 32: unused
    effGetInputProperties,              // 33: ptr = VstPinProperties*
    effGetOutputProperties,             // 34: ptr = VstPinProperties*
    effGetPlugCategory,                 // 35
    effGetCurrentPosition,              // 36: unused
    effGetDestinationBuffer,            // 37: unused
    effOfflineNotify,                   // 38
    effOfflinePrepare,                  // 39
    effOfflineRun,                      // 40
    effProcessVarIo,                    // 41
    effSetSpeakerArrangement,           // 42: value = input, ptr = output arrangement
    effSetBlockSizeAndSampleRate,       // 43: unused
    effSetBypass,                       // 44
    effGetEffectName,                   // 45
    effGetErrorText,                    // 46: unused
    effGetVendorString,                 // 47
    effGetProductString,                // 48
    effGetVendorVersion,                // 49
    effVendorSpecific,                  // 50
    effCanDo,                           // 51: ptr = text; 1 yes, -1 no, 0 unknown
    effGetTailSize,                     // 52
    effIdle,                            // 53: unused
    effGetIcon,                         // 54: unused
    effSetViewPosition,                 // 55: unused
    effGetParameterProperties,          // 56
    effKeysRequired,                    // 57
    effGetVstVersion,                   // 58
    effEditKeyDown,                     // 59
    effEditKeyUp,                       // 60
    effSetEditKnobMode,                 // 61
    effGetMidiProgramName,              // 62
    effGetCurrentMidiProgram,           // 63
    effGetMidiProgramCategory,          // 64
    effHasMidiProgramsChanged,          // 65
    effGetMidiKeyName,                  // 66
    effBeginSetProgram,                 // 67
    effEndSetProgram,                   // 68
    effGetSpeakerArrangement,           // 69: value = VstSpeakerArrangement** in, ptr = ** out
    effShellGetNextPlugin,              // 70
    effStartProcess,                    // 71
    effStopProcess,                     // 72
    effSetTotalSampleToProcess,         // 73
    effSetPanLaw,                       // 74
    effBeginLoadBank,                   // 75
    effBeginLoadProgram,                // 76
    effSetProcessPrecision,             // 77: value = VstProcessPrecision
    effGetNumMidiInputChannels,         // 78
    effGetNumMidiOutputChannels         // 79
};

// Plug-in -> host opcodes added by 2.x (5 was never assigned).
enum AudioMasterOpcodesX
{
    audioMasterWantMidi = audioMasterPinConnected + 2, // 6
    audioMasterGetTime,                    // 7: value = VstTimeInfoFlags wanted
    audioMasterProcessEvents,              // 8
    audioMasterSetTime,                    // 9: unused
    audioMasterTempoAt,                    // 10: unused
    audioMasterGetNumAutomatableParameters, // 11: unused
    audioMasterGetParameterQuantization,   // 12: unused
    audioMasterIOChanged,                  // 13
    audioMasterNeedIdle,                   // 14: unused
    audioMasterSizeWindow,                 // 15: index = width, value = height
    audioMasterGetSampleRate,              // 16
    audioMasterGetBlockSize,               // 17
    audioMasterGetInputLatency,            // 18
    audioMasterGetOutputLatency,           // 19
    audioMasterGetPreviousPlug,            // 20: unused
    audioMasterGetNextPlug,                // 21: unused
    audioMasterWillReplaceOrAccumulate,    // 22: unused
    audioMasterGetCurrentProcessLevel,     // 23: 4 = offline
    audioMasterGetAutomationState,         // 24
    audioMasterOfflineStart,               // 25
    audioMasterOfflineRead,                // 26
    audioMasterOfflineWrite,               // 27
    audioMasterOfflineGetCurrentPass,      // 28
    audioMasterOfflineGetCurrentMetaPass,  // 29
    audioMasterSetOutputSampleRate,        // 30: unused
    audioMasterGetOutputSpeakerArrangement, // 31: unused
    audioMasterGetVendorString,            // 32
    audioMasterGetProductString,           // 33
    audioMasterGetVendorVersion,           // 34
    audioMasterVendorSpecific,             // 35
    audioMasterSetIcon,                    // 36: unused
    audioMasterCanDo,                      // 37: ptr = text
    audioMasterGetLanguage,                // 38
    audioMasterOpenWindow,                 // 39: unused
    audioMasterCloseWindow,                // 40: unused
    audioMasterGetDirectory,               // 41
    audioMasterUpdateDisplay,              // 42
    audioMasterBeginEdit,                  // 43: index = parameter
    audioMasterEndEdit,                    // 44: index = parameter
    audioMasterOpenFileSelector,           // 45
    audioMasterCloseFileSelector,          // 46
    audioMasterEditFile,                   // 47: unused
    audioMasterGetChunkFile,               // 48: unused
    audioMasterGetInputSpeakerArrangement  // 49: unused
};

enum VstPlugCategory
{
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,

    kPlugCategMaxCount
};

enum VstProcessPrecision
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64
};

// Editor rectangle in pixels.
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

//------------------------------------------------------------------------------------------------
// Events

enum VstEventTypes
{
    kVstMidiType  = 1,
    kVstSysExType = 6
};

// The common head of every event; senders put the size of the concrete event in byteSize.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames; // offset into the current block
    VstInt32 flags;
    char data[16];
};

// A counted list of event pointers; the array really holds numEvents entries.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

struct VstMidiEvent
{
    VstInt32 type; // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    VstInt32 type; // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

//------------------------------------------------------------------------------------------------
// Transport and time

enum VstTimeInfoFlags
{
    kVstTransportChanged     = 1,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

enum VstSmpteFrameRate
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate; // VstSmpteFrameRate
    VstInt32 samplesToNextClock;
    VstInt32 flags;          // VstTimeInfoFlags
};

//------------------------------------------------------------------------------------------------
// Pins and speakers

enum VstPinPropertiesFlags
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1, // the first of a stereo pair
    kVstPinUseSpeaker = 1 << 2  // arrangementType is valid
};

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

enum VstSpeakerType
{
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL,    // 1
    kSpeakerR,    // 2
    kSpeakerC,    // 3
    kSpeakerLfe,  // 4
    kSpeakerLs,   // 5
    kSpeakerRs,   // 6
    kSpeakerLc,   // 7
    kSpeakerRc,   // 8
    kSpeakerS,    // 9
    kSpeakerCs = kSpeakerS,
    kSpeakerSl,   // 10
    kSpeakerSr,   // 11
    kSpeakerTm,   // 12
    kSpeakerTfl,  // 13
    kSpeakerTfc,  // 14
    kSpeakerTfr,  // 15
    kSpeakerTrl,  // 16
    kSpeakerTrc,  // 17
    kSpeakerTrr,  // 18
    kSpeakerLfe2  // 19
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kVstMaxNameLen];
    VstInt32 type; // VstSpeakerType
    char future[28];
};

enum VstSpeakerArrangementType
{
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo,         // 1
    kSpeakerArrStereoSurround, // 2
    kSpeakerArrStereoCenter,   // 3
    kSpeakerArrStereoSide,     // 4
    kSpeakerArrStereoCLfe,     // 5
    kSpeakerArr30Cine,         // 6
    kSpeakerArr30Music,        // 7
    kSpeakerArr31Cine,         // 8
    kSpeakerArr31Music,        // 9
    kSpeakerArr40Cine,         // 10
    kSpeakerArr40Music,        // 11
    kSpeakerArr41Cine,         // 12
    kSpeakerArr41Music,        // 13
    kSpeakerArr50,             // 14
    kSpeakerArr51,             // 15
    kSpeakerArr60Cine,         // 16
    kSpeakerArr60Music,        // 17
    kSpeakerArr61Cine,         // 18
    kSpeakerArr61Music,        // 19
    kSpeakerArr70Cine,         // 20
    kSpeakerArr70Music,        // 21
    kSpeakerArr71Cine,         // 22
    kSpeakerArr71Music,        // 23
    kSpeakerArr80Cine,         // 24
    kSpeakerArr80Music,        // 25
    kSpeakerArr81Cine,         // 26
    kSpeakerArr81Music,        // 27
    kSpeakerArr102,            // 28

    kNumSpeakerArr
};

// Variable length: hosts allocate room for numChannels entries when there are more than 8.
struct VstSpeakerArrangement
{
    VstInt32 type; // VstSpeakerArrangementType
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

#pragma pack(pop)

#endif // DROVAMAT_VST2_AEFFECTX_H
