// A directory of the fuzz process's own, made once and emptied between inputs, for the targets
// that give their bytes to the program as a file. On a memory file system where there is one,
// so that the syncs of the code under test cost nothing.
#pragma once

#include <string>

namespace vok::fuzz {

// The directory (ending with "/"), emptied of everything the last input left.
const std::string& FreshDirectory();

}  // namespace vok::fuzz
