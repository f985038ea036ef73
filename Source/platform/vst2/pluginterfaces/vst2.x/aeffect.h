/*
    Our own declarations of the VST 2.4 plug-in ABI that hosts speak: the entry structure, the
    callback signatures and the basic opcodes and flags, with the values and the memory layout
    that hosts expect. Only what JUCE's VST2 wrapper (and our loader tests) use is declared.

    JUCE includes this file inside a namespace, so it must not include anything itself.
*/

#ifndef DROVAMAT_VST2_AEFFECT_H
#define DROVAMAT_VST2_AEFFECT_H

// Hosts lay these structures out with 8-byte packing; on x86-64 that equals natural alignment.
#pragma pack(push, 8)

#ifndef VSTCALLBACK
 #define VSTCALLBACK
#endif

typedef short VstInt16;
typedef int VstInt32;
typedef long long VstInt64;

#if defined(__LP64__) || defined(_WIN64)
typedef VstInt64 VstIntPtr;
#else
typedef VstInt32 VstIntPtr;
#endif

// The text 'VstP' read as a big-endian four-character code.
#define kEffectMagic 0x56737450

// The ABI revision a 2.4 plug-in reports for effGetVstVersion.
#define kVstVersion 2400

struct AEffect;

typedef VstIntPtr (VSTCALLBACK* audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr (VSTCALLBACK* AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                        VstIntPtr value, void* ptr, float opt);
typedef void (VSTCALLBACK* AEffectProcessProc) (AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectSetParameterProc) (AEffect* effect, VstInt32 index, float parameter);
typedef float (VSTCALLBACK* AEffectGetParameterProc) (AEffect* effect, VstInt32 index);

// What the entry function hands to the host; the host talks to the plug-in only through it.
struct AEffect
{
    VstInt32 magic;                   // kEffectMagic
    AEffectDispatcherProc dispatcher; // host -> plug-in opcodes
    AEffectProcessProc process;       // accumulating process; unused since 2.4
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;                   // VstAEffectFlags
    VstIntPtr resvd1;                 // reserved for the host, zero
    VstIntPtr resvd2;                 // reserved for the host, zero
    VstInt32 initialDelay;            // latency in samples
    VstInt32 realQualities;           // unused
    VstInt32 offQualities;            // unused
    float ioRatio;                    // unused
    void* object;                     // the plug-in's own object
    void* user;                       // free for the host
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

enum VstAEffectFlags
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Host -> plug-in opcodes of the base interface.
enum AEffectOpcodes
{
    effOpen = 0,
    effClose,           // 1: the plug-in frees itself
    effSetProgram,      // 2
    effGetProgram,      // 3
    effSetProgramName,  // 4
    effGetProgramName,  // 5
    effGetParamLabel,   // 6
    effGetParamDisplay, // 7
    effGetParamName,    // 8
    effGetVu,           // 9: unused
    effSetSampleRate,   // 10: opt = rate
    effSetBlockSize,    // 11: value = size
    effMainsChanged,    // 12: value = 0 suspend, 1 resume
    effEditGetRect,     // 13: ptr = ERect**
    effEditOpen,        // 14: ptr = parent window
    effEditClose,       // 15
    effEditDraw,        // 16: unused
    effEditMouse,       // 17: unused
    effEditKey,         // 18: unused
    effEditIdle,        // 19: the host's idle tick while an editor is open
    effEditTop,         // 20: unused
    effEditSleep,       // 21: unused
    effIdentify,        // 22: unused by hosts today
    effGetChunk,        // 23: ptr = void** out, returns the size
    effSetChunk,        // 24: ptr = data, value = size

    effNumOpcodes
};

// Plug-in -> host opcodes of the base interface.
enum AudioMasterOpcodes
{
    audioMasterAutomate = 0,  // index = parameter, opt = value
    audioMasterVersion,       // 1: returns the host's ABI revision
    audioMasterCurrentId,     // 2
    audioMasterIdle,          // 3
    audioMasterPinConnected   // 4: unused
};

#pragma pack(pop)

#endif // DROVAMAT_VST2_AEFFECT_H
