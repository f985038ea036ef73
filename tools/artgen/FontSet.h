#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// The typefaces the pictures are lettered with, loaded from fixed Debian font files so that the
// result never depends on which other fonts a machine has.
class FontSet
{
public:
    enum class Face
    {
        brand,          // the editor's own typeface (Comfortaa Regular)
        brandBold,
        brandLight,
        sans,
        sansBold,
        sansCondensed,
        sansCondensedBold,
        sansLight,
        serif,
        serifBold,
        serifItalic,
        serifCondensed,
        mono,
        monoBold,
        gothic,
        gothicDemi,
        schoolbook,
        schoolbookBold,
        bookman,
        narrowBold
    };

    // Loads every face; returns false and fills error when a file is missing.
    bool load (juce::String& error);

    juce::Font font (Face face, float height) const;

    // The file the editor's own typeface comes from.
    static juce::File brandFontFile();

private:
    std::map<Face, juce::Typeface::Ptr> typefaces;
};
