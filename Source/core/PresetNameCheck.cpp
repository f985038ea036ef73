/*
 * Decides whether a preset name can become a file under a folder by running three stages in order:
 * the characters, then the "/"-separated components, then the byte lengths. The first refusal ends
 * the check and comes back as a status with a reason, while a passing name gives the default ok
 * result. The length limits come from pathconf on the folder or its nearest existing parent, and
 * names and paths are measured in UTF-8 bytes.
 */
#include "core/PresetNameCheck.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace Service
{
namespace
{
// Folder separators of other systems and drive letters: a shared preset file must not land
// elsewhere when its name is used there.
constexpr const char* foreignSeparators = "\\:";
// Characters below 0x20, together with DEL (0x7f), count as control characters and are refused.
constexpr juce::juce_wchar firstPrintable = 0x20;
constexpr juce::juce_wchar deleteCharacter = 0x7f;

size_t utf8Bytes (const juce::String& text)
{
    return text.getNumBytesAsUTF8();
}

juce::File nearestExistingFolder (juce::File folder)
{
    // Climbs until it reaches an existing directory or the root, whose parent is itself, so a
    // presets folder that is not yet created still gets the limits of the volume it would be on.
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    return folder;
}

// pathconf answers -1 both for "no limit" (errno untouched) and for an error; an error falls back
// to the usual limits of Linux, so that a check is still made.
long limitOf (const juce::File& folder, int which, long fallback)
{
    errno = 0;
    const auto limit = ::pathconf (nearestExistingFolder (folder).getFullPathName().toRawUTF8(), which);

    if (limit >= 0)
        return limit;

    // A -1 with errno still 0 means the system sets no limit, so 0 is returned, and the length
    // checks read that as "skip this check".
    return errno == 0 ? 0 : fallback;
}

PresetNameCheck::Result refusal (PresetStatus status, const juce::String& reason)
{
    return { status, reason };
}
} // namespace

long PresetNameCheck::nameLimitBytes (const juce::File& folder)
{
    return limitOf (folder, _PC_NAME_MAX, NAME_MAX);
}

// PATH_MAX counts the terminating NUL; the limit here is in bytes of the path itself.
long PresetNameCheck::pathLimitBytes (const juce::File& folder)
{
    const auto limit = limitOf (folder, _PC_PATH_MAX, PATH_MAX);
    // With a limit of 4096, for example, the path itself may take 4095 bytes. A limit of 0 stays
    // 0, meaning no limit.
    return limit > 0 ? limit - 1 : 0;
}

PresetNameCheck::Result PresetNameCheck::check (const juce::String& name, const juce::File& folder, const juce::String& extension)
{
    if (name.isEmpty())
        return refusal (PresetStatus::emptyName, "it is empty.");

    // Characters are checked before splitting, so a leading "/", a "\" or a ":" is refused as
    // unsafe and never reaches the component checks.
    if (auto result = checkCharacters (name); result.status != PresetStatus::ok)
        return result;

    const auto components = juce::StringArray::fromTokens (name, "/", {});

    if (auto result = checkComponents (components); result.status != PresetStatus::ok)
        return result;

    return checkLengths (components, folder, extension);
}

PresetNameCheck::Result PresetNameCheck::checkCharacters (const juce::String& name)
{
    for (auto c : name)
        if (c < firstPrintable || c == deleteCharacter)
            return refusal (PresetStatus::invalidName, "a name cannot hold control characters such as line breaks or tabs.");

    if (name.startsWithChar ('/') || name.containsAnyOf (foreignSeparators))
        return refusal (PresetStatus::unsafeName, "a preset stays inside the presets folder: its name cannot start with \"/\" "
                                                  "or hold \"\\\" or \":\" (use \"/\" between sub-folders).");

    return {};
}

PresetNameCheck::Result PresetNameCheck::checkComponents (const juce::StringArray& components)
{
    // ".." gets a pass of its own before the empty and "." pass, so a name such as "a/./../b" is
    // reported as leaving the folder rather than merely invalid.
    for (const auto& component : components)
        if (component == "..")
            return refusal (PresetStatus::unsafeName, "a preset stays inside the presets folder: \"..\" would lead out of it.");

    for (const auto& component : components)
        if (component.isEmpty() || component == ".")
            return refusal (PresetStatus::invalidName, "a sub-folder or file name in it is empty or \".\" (check the \"/\" in it).");

    return {};
}

PresetNameCheck::Result PresetNameCheck::checkLengths (const juce::StringArray& components, const juce::File& folder,
                                                      const juce::String& extension)
{
    const auto suffix = "." + extension;

    // The check is skipped when no limit is set (0).
    if (const auto nameLimit = nameLimitBytes (folder); nameLimit > 0)
    {
        for (int i = 0; i < components.size(); ++i)
        {
            // Only the last component is a file and carries the extension: with "fxb", "Bass/Warm"
            // measures "Bass" at 4 bytes and "Warm.fxb" at 8.
            const auto isFile = i == components.size() - 1;
            const auto bytes = utf8Bytes (components[i]) + (isFile ? utf8Bytes (suffix) : 0);

            if (bytes > (size_t) nameLimit)
                return refusal (PresetStatus::nameTooLong,
                                juce::String ("it is too long: its ") + (isFile ? "file" : "sub-folder") + " name would take "
                                    + juce::String ((juce::int64) bytes) + " bytes" + (isFile ? " with \"" + suffix + "\"" : juce::String())
                                    + ", and this file system holds at most " + juce::String (nameLimit)
                                    + " per name (letters beyond plain English take two to four bytes each).");
        }
    }

    if (const auto pathLimit = pathLimitBytes (folder); pathLimit > 0)
    {
        // The path is built as the file would be, e.g. folder + "/Bass/Warm.fxb", and counted in
        // UTF-8 bytes against the limit, which excludes the terminating NUL.
        const auto path = folder.getFullPathName() + "/" + components.joinIntoString ("/") + suffix;
        const auto bytes = utf8Bytes (path);

        if (bytes > (size_t) pathLimit)
            return refusal (PresetStatus::pathTooLong,
                            "it is too long: the preset file's whole path would take " + juce::String ((juce::int64) bytes)
                                + " bytes, and this system holds at most " + juce::String (pathLimit) + ".");
    }

    return {};
}
} // namespace Service
