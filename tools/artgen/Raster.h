#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Pixel-level helpers shared by all pictures: supersampled rendering, exact box downscaling,
// and PNG output. Everything here is deterministic for a given input.
class Raster
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    static constexpr int supersample = 2;

    // A cleared ARGB image in plain memory (never a platform image).
    static juce::Image blank (int width, int height);

    // Paints at twice the size (the painter draws in final pixel units) and box-filters down.
    static juce::Image render (int width, int height, const Painter& painter);

    // Averages factor x factor blocks; the source size must be a multiple of factor.
    static juce::Image boxDownscale (const juce::Image& source, int factor);

    // Copies src into dest at (x, y) pixel for pixel (no blending).
    static void blit (const juce::Image& src, juce::Image& dest, int x, int y);

    // Writes a PNG, replacing any old file. Opaque pictures are written without alpha.
    static bool writePng (const juce::Image& image, const juce::File& file, bool opaque);
    static bool writePng (const juce::Image& image, juce::OutputStream& stream, bool opaque);

    static bool isFullyOpaque (const juce::Image& image);
};
