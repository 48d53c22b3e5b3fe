#pragma once
// The program's named resources: files the build generates (resources/)
// into the folder "Resources" beside the executable, one sub-folder per
// resource type ("WAVE"), one file per resource named after it, with any
// extension ("Resources/WAVE/WAVE1.wav"). Types and names match without
// regard to case, as resource names do.
#include <string>

// The folder the resources are looked up in (ApplicationFolder() +
// "Resources/").
std::string ResourceFolder();
// The file of resource Name of Type; "" when the program carries none.
std::string FindResourceFile(const std::string& Type, const std::string& Name);
