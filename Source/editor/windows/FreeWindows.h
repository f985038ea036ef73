#pragma once

// The windows that belong to nobody (messages, the about box, the address dialog) delete
// themselves when the user closes them. When the last plug-in instance goes, the host may unload
// their code right after, so they are closed then, without reporting an answer.
namespace FreeWindows
{
// Message thread only; does nothing on another thread (JUCE's shutdown deletes them later).
void closeAll();
} // namespace FreeWindows
