/*
 * Helpers for categories whose folder may be unreadable: a probe that tries to list the folder,
 * and the help link shown when that probe fails.
 */
#include "FolderAccess.h"

#include "FileTree.h"
#include "Localization.h"
#include "engine/ProductSettings.h"
#include "engine/Utils.h"

#include <unistd.h>

bool canListFolder(const std::string& path) {
    int fd = FileTree::openFolder(path);
    if (fd < 0)
        return false;
    bool listed = FileTree::listFolder(fd).has_value();
    ::close(fd);
    return listed;
}

RichText folderAccessHelpLink() {
    return Utils::createClickableURL(std::string(ProductSettings::kSupportWebSite) +
                                         ProductSettings::kFolderAccessHelpPath,
                                     localized("LearnHowToEnable"));
}
