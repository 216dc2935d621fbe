// What the packer needs of the console it runs in: standard error, and the progress line drawn on it.
#pragma once

#include <string_view>

namespace sfxpack {

// Whether standard error is a terminal that a progress line can be redrawn on.
bool StandardErrorIsTerminal();

// Writes `text` (UTF-8) to standard error at once. A terminal shows its characters; redirected, standard
// error gets the bytes unchanged. A failure is not reported: there is nowhere left to report it.
void WriteError(std::string_view text);

// Draws `line` as the progress line, in the place of the one drawn before, leaving the cursor after it.
void DrawProgressLine(std::string_view line);

// Blanks the progress line and puts the cursor at its start, so that a message can take its place.
void ClearProgressLine();

}  // namespace sfxpack
