/*
 * Loads a fixed table of font files into typefaces keyed by FontSet::Face, and hands out fonts of
 * a given height from them. load must succeed before font is called, because font asserts that the
 * face is present. Each table row holds only a file name, and fileFor picks the directory from the
 * name's prefix.
 */
#include "FontSet.h"

namespace
{
// One table row: the face it fills, the file name without its directory, and the package named in
// the error when the file is missing.
struct FontFile
{
    FontSet::Face face;
    const char* path;
    const char* package;
};

constexpr const char* comfortaaDir = "/usr/share/fonts/truetype/comfortaa/";
constexpr const char* dejavuDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* urwDir = "/usr/share/fonts/opentype/urw-base35/";

const FontFile fontFiles[] = {
    { FontSet::Face::brand, "Comfortaa-Regular.ttf", "fonts-comfortaa" },
    { FontSet::Face::brandBold, "Comfortaa-Bold.ttf", "fonts-comfortaa" },
    { FontSet::Face::brandLight, "Comfortaa-Light.ttf", "fonts-comfortaa" },
    { FontSet::Face::sans, "DejaVuSans.ttf", "fonts-dejavu-core" },
    { FontSet::Face::sansBold, "DejaVuSans-Bold.ttf", "fonts-dejavu-core" },
    { FontSet::Face::sansCondensed, "DejaVuSansCondensed.ttf", "fonts-dejavu-extra" },
    { FontSet::Face::sansCondensedBold, "DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra" },
    { FontSet::Face::sansLight, "DejaVuSans-ExtraLight.ttf", "fonts-dejavu-extra" },
    { FontSet::Face::serif, "DejaVuSerif.ttf", "fonts-dejavu-core" },
    { FontSet::Face::serifBold, "DejaVuSerif-Bold.ttf", "fonts-dejavu-core" },
    { FontSet::Face::serifItalic, "DejaVuSerif-Italic.ttf", "fonts-dejavu-extra" },
    { FontSet::Face::serifCondensed, "DejaVuSerifCondensed.ttf", "fonts-dejavu-extra" },
    { FontSet::Face::mono, "DejaVuSansMono.ttf", "fonts-dejavu-core" },
    { FontSet::Face::monoBold, "DejaVuSansMono-Bold.ttf", "fonts-dejavu-core" },
    { FontSet::Face::gothic, "URWGothic-Book.otf", "fonts-urw-base35" },
    { FontSet::Face::gothicDemi, "URWGothic-Demi.otf", "fonts-urw-base35" },
    { FontSet::Face::schoolbook, "C059-Roman.otf", "fonts-urw-base35" },
    { FontSet::Face::schoolbookBold, "C059-Bold.otf", "fonts-urw-base35" },
    { FontSet::Face::bookman, "URWBookman-Light.otf", "fonts-urw-base35" },
    { FontSet::Face::narrowBold, "NimbusSansNarrow-Bold.otf", "fonts-urw-base35" },
};

juce::File fileFor (const FontFile& entry)
{
    const juce::String name (entry.path);
    // A name that starts with neither prefix falls through to the third directory, so a new file
    // from another family must match one of these prefixes or live in that directory.
    const char* dir = name.startsWith ("Comfortaa") ? comfortaaDir
                    : name.startsWith ("DejaVu")    ? dejavuDir
                                                    : urwDir;
    return juce::File (juce::String (dir) + name);
}
} // namespace

bool FontSet::load (juce::String& error)
{
    // Stops at the first failure. Faces loaded before it stay in the map, so a failed load leaves
    // the set partly filled.
    for (const auto& entry : fontFiles)
    {
        const auto file = fileFor (entry);
        juce::MemoryBlock data;

        // An empty file is treated like a missing one.
        if (! file.loadFileAsData (data) || data.isEmpty())
        {
            error = "missing font file " + file.getFullPathName() + " (Debian package "
                    + entry.package + ")";
            return false;
        }

        auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        if (typeface == nullptr)
        {
            error = "unreadable font file " + file.getFullPathName();
            return false;
        }

        // Loading again replaces the typeface already stored for the same face.
        typefaces[entry.face] = typeface;
    }

    return true;
}

juce::Font FontSet::font (Face face, float height) const
{
    const auto found = typefaces.find (face);
    jassert (found != typefaces.end());
    // Every font made for one face shares its typeface; only the height differs.
    return juce::Font (found->second).withHeight (height);
}

juce::File FontSet::brandFontFile()
{
    // This is the same path fileFor builds for the brand entry, so the two must be changed
    // together.
    return juce::File (juce::String (comfortaaDir) + "Comfortaa-Regular.ttf");
}
