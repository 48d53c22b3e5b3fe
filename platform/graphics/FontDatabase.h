#pragma once
// The system's font database: what it tells of each installed family, and
// its changes while the program runs.
//
// Families are described as the database reports their faces: fixed pitch
// (every face has one advance), symbol encoding (every face is a symbol
// font), TrueType outlines (a face in a TrueType or OpenType file), scalable
// (a face that is not a bitmap strike) and Western text (a face covering the
// Latin letters). The watch follows the font folders; when a family comes,
// goes or changes, the database and the toolkit's own font list are reloaded
// before the handler runs. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TFontFamilyFacts {
    std::string Name;
    bool FixedPitch = false;
    bool Symbol = false;
    bool TrueType = false;
    bool Scalable = true;
    bool Latin = true;
};

// Every family the database lists, under each of its names.
std::vector<TFontFamilyFacts> InstalledFontFacts();
// The family of that name (without regard to case); none when the
// database does not know it.
std::optional<TFontFamilyFacts> FontFamilyFacts(const std::string& Family);

// Starts following the font folders (again, after StopFontWatch); Changed
// runs after a change of the installed families has been loaded.
void StartFontWatch(std::function<void()> Changed);
void StopFontWatch();
// Reloads the database when the font folders changed since the last load;
// true when the families changed (Changed has then run).
bool RescanFonts();
