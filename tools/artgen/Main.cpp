// drovamat_artgen: draws every picture the editor embeds.
//   drovamat_artgen <output-folder>              write all pictures
//   drovamat_artgen --check <folder>             verify sizes and thumbnails
//   drovamat_artgen --preview <folder> <png> [face]  compose a panel preview
//   drovamat_artgen --knob-sheet <folder> <png>  a few knob frames, full size and stretched

#include "ArtChecker.h"
#include "ArtList.h"
#include "FontSet.h"
#include "FrameArchive.h"
#include "IconArt.h"
#include "KnobArt.h"
#include "LampArt.h"
#include "MeterFaceArt.h"
#include "MeterStyles.h"
#include "PanelArt.h"
#include "PanelLayout.h"
#include "Raster.h"

#include <atomic>
#include <iostream>

namespace
{
// Added to a face index to seed that face's random generator, so each face gets its own fixed seed
// and renders the same on every run; face 3 uses 1003.
constexpr juce::int64 faceSeedBase = 1000;

// Renders happen one after another on the main thread (typefaces are not shared across
// threads); PNG encoding, the slow part, runs on a few worker threads.
class Writer
{
public:
    explicit Writer (juce::File folderToUse) : folder (std::move (folderToUse)) {}

    // Queues the encoding and returns at once. The job holds the file and a juce::Image handle
    // that shares the pixels, so the caller may drop its image. A failure only sets the shared
    // flag; no message names the file.
    void write (const juce::String& name, const juce::Image& image)
    {
        const auto file = folder.getChildFile (name);
        pool.addJob ([this, file, image]
        {
            if (! Raster::writePng (image, file, Raster::isFullyOpaque (image)))
                failed = true;
        });
    }

    // Works like write, but hands the whole stacked strip and the frame height to FrameArchive
    // instead of writing a PNG.
    void writeFrames (const juce::String& name, const juce::Image& strip, int frameHeight)
    {
        const auto file = folder.getChildFile (name);
        pool.addJob ([this, file, strip, frameHeight]
        {
            if (! FrameArchive::write (strip, frameHeight, file))
                failed = true;
        });
    }

    // Waits for every queued file; true when all were written.
    bool finish()
    {
        // Polls every 5 ms until the pool reports no jobs. Writer must not be destroyed while jobs
        // run, since they use this.
        while (pool.getNumJobs() > 0)
            juce::Thread::sleep (5);
        return ! failed;
    }

private:
    static constexpr int encoderThreads = 4;
    juce::File folder;
    // Set from the worker threads, hence atomic. It is only ever set to true, so one failed job is
    // enough to make finish return false.
    std::atomic<bool> failed { false };
    juce::ThreadPool pool { encoderThreads };  // last: its threads stop before the rest goes
};

// Returns 1 before any rendering if the folder cannot be created or the fonts fail to load.
// Otherwise every picture is rendered here and queued, finish waits for the encoders, and the
// result is 0 only if every file was written.
int generate (const juce::File& folder)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (! folder.createDirectory())
    {
        std::cerr << "artgen: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    FontSet fonts;
    juce::String error;
    if (! fonts.load (error))
    {
        std::cerr << "artgen: " << error << std::endl;
        return 1;
    }

    Writer out (folder);
    using PanelLayout::frameSize;
    // knobView pairs a square frameSize frame with the first knob's on-screen size, so the
    // filmstrip compensates for that control's stretch; squareView and smallView show frames at
    // their own size and need no compensation.
    const KnobArt::View knobView { frameSize, frameSize, (float) PanelLayout::knobs[0].w,
                                   (float) PanelLayout::knobs[0].h };
    const KnobArt::View squareView { frameSize, frameSize, (float) frameSize, (float) frameSize };
    const KnobArt::View smallView { 124, 124, 124.0f, 124.0f };

    out.write ("pground.png", PanelArt::render (fonts));
    out.write ("pground2.png", PanelArt::render (fonts, PanelArt::Channel::second));
    out.writeFrames (ArtList::knobFramesName, KnobArt::filmstrip (knobView, PanelLayout::knobFrames), frameSize);
    // The 124 px strip uses a fixed 66 frames rather than PanelLayout::knobFrames.
    out.write ("Knopf_Poti.png", KnobArt::filmstrip (smallView, 66));
    out.write ("Knopf.png", KnobArt::plainFace (squareView));
    out.write ("DVK_MASK.png", KnobArt::pointerOverlay (squareView));
    out.write ("KnobOn.png", LampArt::lampButton (236, true));
    out.write ("KnobOff.png", LampArt::lampButton (236, false));
    out.write ("OnKnob.png", LampArt::toggleSwitch (150, true));
    out.write ("OffKnob.png", LampArt::toggleSwitch (150, false));
    out.write ("Menu.png", IconArt::menuIcon (52, false));
    out.write ("Menu_Down.png", IconArt::menuIcon (52, true));
    out.write ("Zahnrad.png", IconArt::gearIcon (250, false));
    out.write ("zahnraddown2.png", IconArt::gearIcon (250, true));
    out.write ("logo.png", IconArt::logo (fonts, 1200, 300));
    out.write ("LoadScreen.png", IconArt::loadingStrip (fonts, 496, 497, 17, 8449));

    const auto styles = MeterStyles::all();
    for (int i = 0; i < (int) styles.size(); ++i)
    {
        const auto face = MeterFaceArt::render (styles[(size_t) i], fonts, faceSeedBase + i);
        out.write (ArtList::faceName (i), face);
        out.write (ArtList::thumbnailName (i), MeterFaceArt::thumbnail (face));
    }

    const bool written = out.finish();
    std::cout << "artgen: wrote " << ArtList::all().size() + 1 << " pictures to "
              << folder.getFullPathName() << " in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms"
              << std::endl;
    if (! written)
        std::cerr << "artgen: some pictures could not be written" << std::endl;
    return written ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: drovamat_artgen <output-folder>\n"
                 "       drovamat_artgen --check <folder>\n"
                 "       drovamat_artgen --preview <folder> <output.png> [face 1-21]\n"
                 "       drovamat_artgen --knob-sheet <folder> <output.png>"
              << std::endl;
    return 2;
}

int run (const juce::StringArray& args)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // A single argument not starting with "--" is the output folder, resolved against the working
    // directory.
    if (args.size() == 1 && ! args[0].startsWith ("--"))
        return generate (cwd.getChildFile (args[0]));

    if (args.size() == 2 && args[0] == "--check")
    {
        const int faults = ArtChecker::check (cwd.getChildFile (args[1]));
        std::cout << "artgen check: " << faults << " fault(s)" << std::endl;
        return faults == 0 ? 0 : 1;
    }

    if ((args.size() == 3 || args.size() == 4) && args[0] == "--preview")
    {
        // The face number is 1-based on the command line and clamped to 1..ArtList::meterCount:
        // text with no number reads as 0 and becomes 1, and a number above the count becomes
        // meterCount. preview receives the 0-based index.
        const int face = args.size() == 4 ? juce::jlimit (1, ArtList::meterCount, args[3].getIntValue()) : 1;
        const auto image = ArtChecker::preview (cwd.getChildFile (args[1]), face - 1);
        return Raster::writePng (image, cwd.getChildFile (args[2]), true) ? 0 : 1;
    }

    if (args.size() == 3 && args[0] == "--knob-sheet")
        return Raster::writePng (ArtChecker::knobSheet (cwd.getChildFile (args[1])), cwd.getChildFile (args[2]), true) ? 0 : 1;

    // Any other argument count or unknown switch prints usage and returns 2, which keeps it apart
    // from the 1 used for failures.
    return usage();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const int result = run (args);
    // Deletes JUCE's DeletedAtShutdown objects after run returns and before the process exits.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
