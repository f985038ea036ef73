/*
 * Offscreen raster helpers for the art generator. They paint at a supersampled size and
 * box-average back down for antialiasing, copy pixel blocks, check opacity and write PNGs. render
 * chains blank, a scaled Graphics and boxDownscale. The other functions work on the bitmap bytes
 * directly.
 */
#include "Raster.h"

juce::Image Raster::blank (int width, int height)
{
    // The image is created cleared, so every pixel starts fully transparent.
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

juce::Image Raster::render (int width, int height, const Painter& painter)
{
    auto big = blank (width * supersample, height * supersample);
    {
        // The painter draws in output units while each unit covers supersample pixels. The
        // Graphics scope closes before downscaling so the drawing is complete.
        juce::Graphics g (big);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale ((float) supersample));
        painter (g);
    }
    return boxDownscale (big, supersample);
}

juce::Image Raster::boxDownscale (const juce::Image& source, int factor)
{
    // Width and height must be exact multiples of factor; otherwise the trailing rows and columns
    // would simply be ignored.
    jassert (factor > 0 && source.getWidth() % factor == 0 && source.getHeight() % factor == 0);
    const int w = source.getWidth() / factor;
    const int h = source.getHeight() / factor;
    const int count = factor * factor;
    auto result = blank (w, h);

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    // Channels are premultiplied, so a plain mean of each byte is the correct area average.
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            int sums[4] = { 0, 0, 0, 0 };

            for (int dy = 0; dy < factor; ++dy)
            {
                const auto* p = in.getPixelPointer (x * factor, y * factor + dy);

                for (int dx = 0; dx < factor; ++dx, p += in.pixelStride)
                    for (int c = 0; c < 4; ++c)
                        sums[c] += p[c];
            }

            auto* q = out.getPixelPointer (x, y);

            for (int c = 0; c < 4; ++c)
                q[c] = (juce::uint8) ((sums[c] + count / 2) / count);
        }
    }

    return result;
}

void Raster::blit (const juce::Image& src, juce::Image& dest, int x, int y)
{
    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (dest, juce::Image::BitmapData::readWrite);

    // Whole rows are copied raw, replacing the pixels rather than blending them, and there is no
    // clipping. The destination must hold the source at x, y, and both images must share a pixel
    // format.
    for (int row = 0; row < src.getHeight(); ++row)
        std::memcpy (out.getPixelPointer (x, y + row), in.getLinePointer (row),
                     (size_t) (src.getWidth() * in.pixelStride));
}

bool Raster::isFullyOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelPointer (x, y)[3] != 255)
                return false;

    return true;
}

bool Raster::writePng (const juce::Image& image, const juce::File& file, bool opaque)
{
    // An existing file is deleted first because FileOutputStream appends to a file that already
    // exists.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    return stream.openedOk() && writePng (image, stream, opaque) && stream.getStatus().wasOk();
}

bool Raster::writePng (const juce::Image& image, juce::OutputStream& stream, bool opaque)
{
    juce::PNGImageFormat png;
    // When opaque is set, alpha is dropped by converting to RGB. isFullyOpaque tells whether
    // dropping it loses anything.
    const auto toWrite = opaque ? image.convertedToFormat (juce::Image::RGB) : image;
    return png.writeImageToStream (toWrite, stream);
}
