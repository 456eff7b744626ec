#include "services/libraryManager.h"

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;
