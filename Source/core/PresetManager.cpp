/*
 * Saves, lists, loads and deletes presets as XML files in one presets folder, and keeps the
 * state's preset name tied to the unit it was chosen for. Names pass PresetNameCheck and then
 * fileForCheckedName, which resolves links and turns any path leading outside the folder into an
 * empty File. Saving strips connection properties and non-automatable parameters, then writes
 * through a staging file. Loading reads the file with PresetFileReader, may migrate a foreign file
 * through onMigrate, and then rebuilds the state. The rebuilt state keeps the runtime properties,
 * live values for parameters the file lacks and the live unit list child, and is installed with
 * replaceState. As a state listener, the manager clears the name when DEVICE_IP moves to a
 * different unit, and it passes errors to onError when that is set.
 */
#include "core/PresetManager.h"

#include "core/PresetFileReader.h"
#include "link/StateIdentifiers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace StateIdentifiers;

namespace Service
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const char* const loadErrorTitle = "Preset could not be loaded";
const char* const saveErrorTitle = "Preset could not be saved";
const char* const deleteErrorTitle = "Preset could not be deleted";
const char* const stagingFileName = ".preset-save.tmp";

// What describes the connection to a unit rather than the sound: never saved, kept on a load.
const juce::Array<juce::Identifier>& runtimePropertyIds()
{
    // Built once on first use. sanitiseState removes these properties before a save, and
    // replaceStateWith takes them from the current state on a load.
    static const juce::Array<juce::Identifier> ids {
        SERIAL, SERIAL_ALERT_WRONG_SERIAL, DEVICE_IP, DEVICE_PORT, SLAVE_CONNECTED_IP, SLAVE_INDEX,
        DEVICE_COUNT, DEVICE_CHECKER, DEVICE_FINDER, DEVICE_FINDER_RESULT, DEVICE_FINDER_SEARCHING,
        DEVICE_NAME, DEVICE_KAW_TYPE, CONNECTION, BROADCAST, BROADCAST_DOWN, SEARCHING_DEVICE_NUMBER,
        UDP_CONNECTED, UDP_CONNECTION_REASON, UDP_JSON_DATA, UDP_JSON_DATA_KNOBS, UDP_JSON_DATA_COMP,
        PLUGIN_INIT, MOUSE_DRAG, APPDATA_PATH, HTTP_PORT, MANUAL_OVERRIDE
    };
    return ids;
}

const juce::Array<juce::Identifier>& runtimeChildTypes()
{
    // Only the first child of each type is removed, both from a saved preset and from a loaded
    // tree.
    static const juce::Array<juce::Identifier> types { DEVICE_IP_LIST, SERIAL_ARRAY, DNAME_ARRAY };
    return types;
}

juce::File defaultPresetsFolder (const juce::String& companyName, const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (companyName)
        .getChildFile (productName)
        .getChildFile ("Presets");
}

void removeFirstChildOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    // A tree holding two children of this type keeps the second one.
    auto child = tree.getChildWithName (type);

    if (child.isValid())
        tree.removeChild (child, nullptr);
}

void removeOverrideChildren (juce::ValueTree& tree)
{
    // Goes one level deep only: each direct child loses its first MANUAL_OVERRIDE child.
    for (auto child : tree)
        removeFirstChildOfType (child, MANUAL_OVERRIDE);
}

// The preset file with the extension in any letter case, as listing finds it (on Windows the
// file system ignores case anyway).
juce::File withExistingExtensionCase (const juce::File& file)
{
    if (file.exists())
        return file;

    const auto leaf = file.getFileNameWithoutExtension();
    const auto parent = file.getParentDirectory();

    if (! parent.isDirectory())
        return file;

    // The search covers only the same folder, without recursion and without following links. The
    // leaf name must match exactly and only the extension may differ in case, so "Warm" with a
    // capitalised extension is found but "WARM" is not.
    for (const auto& candidate : parent.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (candidate.getFileNameWithoutExtension() == leaf
            && candidate.getFileExtension().equalsIgnoreCase (file.getFileExtension()))
            return candidate;

    return file;
}

std::filesystem::path resolvedPath (const juce::File& file)
{
    std::error_code error;
    // Links in the part of the path that exists are resolved and the rest is normalised, so a file
    // not yet created still gets a path. Any error gives an empty path, which
    // isInsidePresetsFolder treats as outside.
    auto path = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);
    return error ? std::filesystem::path() : path;
}

bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The whole trimmed text must be consumed: "1.5" passes, while "1.5dB" fails. "inf", "nan" and
    // "1e999" parse but are not finite, so they fail too.
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

// Long names are cut in messages: the reason must stay readable in a small window.
constexpr int longestShownName = 48;
const char* const cutMark = "...";

juce::String quoted (const juce::String& name)
{
    // Example: a 60-character name keeps its first 45 characters plus "...", 48 characters in all.
    const auto shown = name.length() <= longestShownName
                           ? name
                           : name.substring (0, longestShownName - (int) std::strlen (cutMark)) + cutMark;
    return "\"" + shown + "\"";
}

juce::String notValid (const juce::String& name, const juce::String& reason)
{
    return quoted (name) + " is not a valid preset name: " + reason;
}
} // namespace

const juce::Identifier PresetManager::presetNameProperty ("presetName");

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& apvts, const juce::String& companyName, const juce::String& productName)
    : PresetManager (apvts, defaultPresetsFolder (companyName, productName))
{
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& apvts, const juce::File& folder)
    : presetsFolder (folder), parameters (apvts)
{
    presetsFolder.createDirectory(); // a failure shows on the first save

    parameters.state.addListener (this);
    // Assigning presetNameValue writes into this property. valueTreeRedirected points it at the
    // new tree after every replaceState.
    presetNameValue.referTo (parameters.state.getPropertyAsValue (presetNameProperty, nullptr));
    // Starts as the unit the state names at construction, so followUnitAddress can compare the
    // first address change with it.
    nameUnit = { parameters.state[DEVICE_IP].toString(), parameters.state[SERIAL].toString() };

    deviceIpList = parameters.state.getChildWithName (DEVICE_IP_LIST);

    // The list child is created up front, so moveUnitListInto always has deviceIpList to fall back
    // on.
    if (! deviceIpList.isValid())
    {
        deviceIpList = juce::ValueTree (DEVICE_IP_LIST);
        parameters.state.appendChild (deviceIpList, nullptr);
    }
}

PresetManager::~PresetManager()
{
    parameters.state.removeListener (this);
}

//==============================================================================
juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    if (PresetNameCheck::check (name, presetsFolder, fileExtension).status != PresetStatus::ok)
        return {};

    return fileForCheckedName (name);
}

PresetNameCheck::Result PresetManager::checkName (const juce::String& name) const
{
    auto result = PresetNameCheck::check (name, presetsFolder, fileExtension);

    // A name can pass the check and still resolve outside the folder through a linked sub-folder.
    // fileForCheckedName then gives an empty File, which is reported as unsafe.
    if (result.status == PresetStatus::ok && fileForCheckedName (name) == juce::File())
        result = { PresetStatus::unsafeName, "a preset stays inside the presets folder, and a linked sub-folder leads out of it." };

    return result;
}

juce::File PresetManager::fileForCheckedName (const juce::String& name) const
{
    // Names use '/' on every platform, the same form getAllPresets produces.
    const auto relative = name.replaceCharacter ('/', juce::File::getSeparatorChar());
    const auto file = withExistingExtensionCase (juce::File (presetsFolder.getFullPathName()
                                                             + juce::File::getSeparatorString()
                                                             + relative + "." + fileExtension));
    return isInsidePresetsFolder (file) ? file : juce::File();
}

bool PresetManager::isInsidePresetsFolder (const juce::File& file) const
{
    // Resolves symbolic links too, so that a linked sub-folder cannot lead outside.
    const auto folder = resolvedPath (presetsFolder);
    const auto path = resolvedPath (file);

    if (folder.empty() || path.empty())
        return false;

    const auto relative = path.lexically_relative (folder);
    // Example: with folder /p, the file /p/a/b.x gives "a/b.x" and is inside. /q/x gives "../q/x"
    // and the folder itself gives "."; both are refused.
    return ! relative.empty() && *relative.begin() != ".." && relative != ".";
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;
    const auto suffix = "." + fileExtension;

    // Listing is recursive but does not follow links. The extension match ignores case, and each
    // name is the relative path with '/' and without the extension, for example "Bass/Warm".
    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        if (! file.getFileName().endsWithIgnoreCase (suffix))
            continue;

        auto relative = file.getRelativePathFrom (presetsFolder).replaceCharacter ('\\', '/');
        names.add (relative.dropLastCharacters (suffix.length()));
    }

    // Natural order puts "Preset 2" before "Preset 10".
    names.sortNatural();
    return names;
}

//==============================================================================
juce::ValueTree PresetManager::copyState() const
{
    return parameters.copyState();
}

void PresetManager::sanitiseState (juce::ValueTree& tree) const
{
    for (const auto& type : runtimeChildTypes())
        removeFirstChildOfType (tree, type);

    for (const auto& id : runtimePropertyIds())
        tree.removeProperty (id, nullptr);

    removeOverrideChildren (tree);

    // Goes backwards so that removing child i does not shift the children still to be visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);

        if (! child.hasType (paramType))
            continue;

        // Unknown ids are kept. Only a PARAM child that names a known, non-automatable parameter
        // is dropped.
        if (auto* parameter = parameters.getParameter (child[idProperty].toString()))
            if (! parameter->isAutomatable())
                tree.removeChild (i, nullptr);
    }
}

PresetStatus PresetManager::writeState (juce::ValueTree tree, const juce::File& file) const
{
    // The tree arrives by value, so sanitising changes only this copy and never the live state.
    sanitiseState (tree);
    const auto xml = tree.createXml();
    const auto folder = file.getParentDirectory();

    if (xml == nullptr || ! folder.createDirectory())
        return PresetStatus::writeFailed;

    // Written beside the file under a short name of its own, then renamed over it: JUCE's own
    // temporary file lengthens the preset's name, which fails for names near the file system's
    // limit. The staging name is hidden and has no preset extension, so that listing never shows it.
    const juce::TemporaryFile staging (folder.getChildFile (stagingFileName));
    {
        // The stream closes at the end of this block, before the rename. The staging TemporaryFile
        // deletes its file when writeState returns, so an early return leaves no staging file
        // behind.
        juce::FileOutputStream out (staging.getFile());

        if (! out.openedOk())
            return PresetStatus::writeFailed;

        xml->writeTo (out);
        out.flush();

        if (out.getStatus().failed())
            return PresetStatus::writeFailed;
    }

    if (std::rename (staging.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return PresetStatus::writeFailed;

    return PresetStatus::ok;
}

PresetStatus PresetManager::savePreset (const juce::String& name)
{
    // An empty name returns at once and reports no error, unlike a name that fails the check.
    if (name.isEmpty())
        return PresetStatus::emptyName;

    if (const auto checked = checkName (name); checked.status != PresetStatus::ok)
    {
        reportError (saveErrorTitle, notValid (name, checked.reason));
        return checked.status;
    }

    const auto file = fileForCheckedName (name);

    // The name goes into the live state first, so that the file carries it.
    presetNameValue = name;
    // The name stays in the live state even when the write fails.
    const auto status = writeState (copyState(), file);

    if (status != PresetStatus::ok)
        reportError (saveErrorTitle, quoted (name) + " could not be written to " + file.getFullPathName() + ".");

    return status;
}

PresetStatus PresetManager::deletePreset (const juce::String& name)
{
    if (name.isEmpty())
        return PresetStatus::emptyName;

    if (const auto checked = checkName (name); checked.status != PresetStatus::ok)
        return checked.status;

    const auto file = fileForCheckedName (name);

    // A missing file is returned as a status only; only a failed delete goes to onError.
    if (! file.existsAsFile())
        return PresetStatus::missingFile;

    if (! file.deleteFile())
    {
        reportError (deleteErrorTitle, quoted (name) + " could not be deleted.");
        return PresetStatus::deleteFailed;
    }

    return PresetStatus::ok;
}

//==============================================================================
PresetStatus PresetManager::checkParameterValues (const juce::ValueTree& tree) const
{
    // Only PARAM children of known parameters that carry a value attribute are checked. A single
    // non-numeric or non-finite value rejects the whole file.
    for (const auto& child : tree)
        if (child.hasType (paramType) && child.hasProperty (valueProperty)
            && parameters.getParameter (child[idProperty].toString()) != nullptr
            && ! isFiniteNumber (child[valueProperty].toString()))
            return PresetStatus::corruptValue;

    return PresetStatus::ok;
}

PresetStatus PresetManager::readState (const juce::String& name, const juce::File& file, juce::ValueTree& tree)
{
    std::unique_ptr<juce::XmlElement> xml;
    auto status = PresetFileReader::read (file, xml);

    // On a read failure the tree stays invalid, which opens the migration path below.
    if (xml != nullptr)
        tree = juce::ValueTree::fromXml (*xml);

    const auto stateType = parameters.state.getType();

    // Migration is tried only for an unreadable file or a root of another type, and only when
    // onMigrate is set.
    if ((! tree.isValid() || ! tree.hasType (stateType)) && onMigrate)
    {
        const auto migrated = onMigrate (file, copyState());

        if (migrated.isValid())
        {
            // Example: migrating "Old" also writes "Old (migrated)" into the folder when that name
            // resolves. The result of that write is not checked, and the tree that gets loaded is
            // the migrated tree without that name.
            const auto migratedName = name + " (migrated)";
            auto copy = migrated.createCopy();
            copy.setProperty (presetNameProperty, migratedName, nullptr);

            if (const auto target = getPresetFile (migratedName); target != juce::File())
                writeState (copy, target);

            tree = migrated;
            // A successful migration overrides whatever status the reader returned.
            status = PresetStatus::ok;
        }
    }

    // A file that reads fine but has another root type, with no migration, ends here as
    // foreignRoot.
    if (status == PresetStatus::ok && ! (tree.isValid() && tree.hasType (stateType)))
        status = PresetStatus::foreignRoot;

    if (status == PresetStatus::ok)
        status = checkParameterValues (tree);

    return status;
}

PresetStatus PresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty())
        return PresetStatus::emptyName;

    if (const auto checked = checkName (name); checked.status != PresetStatus::ok)
    {
        reportError (loadErrorTitle, notValid (name, checked.reason));
        return checked.status;
    }

    const auto file = fileForCheckedName (name);

    // The file must exist as such; a missing one is returned without a reported error.
    if (! file.existsAsFile())
        return PresetStatus::missingFile;

    juce::ValueTree loaded;
    const auto status = readState (name, file, loaded);

    if (status != PresetStatus::ok)
    {
        reportError (loadErrorTitle, quoted (name) + " could not be loaded. The file may be corrupted or saved by an incompatible version of the plugin.");
        return status;
    }

    replaceStateWith (loaded);
    // replaceState has already redirected presetNameValue to the new tree, so the name lands in
    // the new state.
    presetNameValue = name;
    return PresetStatus::ok;
}

void PresetManager::replaceStateWith (const juce::ValueTree& loaded)
{
    // The flushed copy holds every parameter's current value (the live children may lag).
    const auto current = copyState();
    auto newState = loaded.createCopy();

    // Runtime properties always come from the current state. One present now is copied in, and one
    // absent now is removed even if the file carries it.
    for (const auto& id : runtimePropertyIds())
    {
        if (current.hasProperty (id))
            newState.setProperty (id, current[id], nullptr);
        else
            newState.removeProperty (id, nullptr);
    }

    // Runtime children from the file are dropped; moveUnitListInto puts the live unit list back.
    for (const auto& type : runtimeChildTypes())
        removeFirstChildOfType (newState, type);

    removeOverrideChildren (newState);
    keepLiveParameters (current, newState);
    moveUnitListInto (newState);

    // Every listener of the state (the processor, the editor) hears valueTreeRedirected here,
    // and every parameter takes its value from the new tree.
    const KAW::NestingFlag::Scope restoring (restoringState);
    parameters.replaceState (newState);
}

void PresetManager::keepLiveParameters (const juce::ValueTree& current, juce::ValueTree& newState) const
{
    // A non-automatable parameter loses the file's child (removing an invalid child does nothing)
    // and gets the live copy. An automatable one keeps the file's value when the file has it, and
    // otherwise gets the live copy too.
    for (const auto& child : current)
    {
        if (! child.hasType (paramType))
            continue;

        auto* parameter = parameters.getParameter (child[idProperty].toString());

        if (parameter == nullptr)
            continue;

        const auto fromFile = newState.getChildWithProperty (idProperty, child[idProperty]);

        // The display settings are no part of a preset; a parameter the file lacks keeps its
        // value (JUCE would give it its default).
        if (! parameter->isAutomatable())
            newState.removeChild (fromFile, nullptr);
        else if (fromFile.isValid())
            continue;

        newState.appendChild (child.createCopy(), nullptr);
    }
}

void PresetManager::moveUnitListInto (juce::ValueTree& newState)
{
    // The unit list moves over as it is: discovery keeps updating this very child, so it must
    // stay the one in the state (a copy would freeze the unit menu and the unit-list file).
    auto live = parameters.state;
    auto unitList = live.getChildWithName (DEVICE_IP_LIST);

    // Falls back to the list this manager last held when the live state lacks one.
    if (! unitList.isValid())
        unitList = deviceIpList;

    if (! unitList.isValid())
        return;

    // A child can belong to only one parent, so it is detached before it is appended to the new
    // state.
    if (auto parent = unitList.getParent(); parent.isValid())
        parent.removeChild (unitList, nullptr);

    newState.appendChild (unitList, nullptr);
    deviceIpList = unitList;
}

//==============================================================================
bool PresetManager::UnitIdentity::isSameUnitAs (const UnitIdentity& other) const
{
    // Serials decide when both are known, whatever the addresses are. Otherwise two equal,
    // non-empty addresses decide, and two empty addresses never match.
    if (serial.isNotEmpty() && other.serial.isNotEmpty())
        return serial == other.serial;

    return address.isNotEmpty() && address == other.address;
}

void PresetManager::announceUnit (const UnitIdentity& unit)
{
    // The announcement is used once. The next root DEVICE_IP change to this address takes its
    // serial, and the announcement is then cleared.
    announcedUnit = unit;
}

void PresetManager::restoreName (const juce::String& name, const UnitIdentity& unit)
{
    // getPresetFile checks the name and its resolved path, not whether the file exists. A name
    // that fails the check is stored as empty.
    const bool valid = name.isNotEmpty() && getPresetFile (name) != juce::File();
    parameters.state.setProperty (presetNameProperty, valid ? name : juce::String(), nullptr);
    nameUnit = unit;
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root's DEVICE_IP is the unit address; the unit list's children carry it too.
    if (property == DEVICE_IP && tree == parameters.state)
        followUnitAddress (tree[DEVICE_IP].toString());
}

void PresetManager::followUnitAddress (const juce::String& address)
{
    // No address is no other unit yet: the name waits for the next one.
    if (address.isEmpty())
        return;

    // Example: announced {address A, serial S} with DEVICE_IP becoming A gives {A, S}, and a
    // nameUnit with serial S keeps the name. DEVICE_IP becoming address B gives {B, ""}, which
    // clears the name unless nameUnit's address is also B.
    const UnitIdentity unit { address, announcedUnit.address == address ? announcedUnit.serial : juce::String() };
    announcedUnit = {};

    if (! unit.isSameUnitAs (nameUnit))
        parameters.state.setProperty (presetNameProperty, juce::String(), nullptr);

    nameUnit = unit;
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    // Called after replaceState, so presetNameValue writes into the new tree rather than the
    // replaced one.
    presetNameValue.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
}

void PresetManager::reportError (const juce::String& title, const juce::String& message) const
{
    // Without onError, errors show only in the returned status.
    if (onError)
        onError (title, message);
}
} // namespace Service
