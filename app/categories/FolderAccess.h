#pragma once

#include "RichText.h"

#include <string>

// Whether the folder's contents can be listed (a missing folder cannot).
bool canListFolder(const std::string& path);

// The link shown by a category whose folder cannot be read: the help page
// about granting access, titled with the localized "LearnHowToEnable".
RichText folderAccessHelpLink();
