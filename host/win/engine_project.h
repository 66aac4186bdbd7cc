#pragma once
// What the engine needs to start the app code: the project folder's files and the arguments.

#include <string>
#include <vector>

namespace velnor {

struct EngineProject {
    std::wstring assetFolder;
    std::wstring icuDataFile;
    std::wstring appCode;
    // Empty: the app code's default entry point.
    std::string entryPoint;
    // UTF-8, in command-line order.
    std::vector<std::string> entryPointArguments;
};

// The project of the folder `dataFolder` (the program's "data" folder): its assets, the Unicode
// data file "icudtl.dat" and the app code "app.so".
EngineProject EngineProjectFromFolder(const std::wstring& dataFolder);

}  // namespace velnor
