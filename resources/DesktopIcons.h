#pragma once
// The icons the desktop shows for the program (its menu entry, its windows
// in the task list) and for its documents in a file manager, drawn from code
// at any size and written as PNG files into an icon theme's folders.
#include <string>
#include <vector>

class TBitmap32;

enum TDesktopIcon {
    diProgram,  // a banner with the program's star and two lines of text
    diDocument, // a page with a folded corner carrying that banner
};

// Draws Icon at Size x Size pixels into Dest (resizing it), antialiased, on
// a transparent ground.
void DrawDesktopIcon(TDesktopIcon Icon, int Size, TBitmap32& Dest);

// Writes the bitmap as a PNG file (8-bit RGBA, not interlaced), replacing it
// atomically. Raises EFCreateError when the file cannot be written.
void SavePng32(const TBitmap32& Bitmap, const std::string& FileName);

// Writes both icons at each size into a theme folder, as
// <Folder>/<size>x<size>/apps/<ProgramName>.png and
// <Folder>/<size>x<size>/mimetypes/<DocumentName>.png; returns the number
// of files written.
int WriteDesktopIcons(const std::string& Folder, const std::string& ProgramName,
                      const std::string& DocumentName, const std::vector<int>& Sizes);
