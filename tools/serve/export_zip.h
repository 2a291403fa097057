// The export as a zip file for the admin's download: the tree written into
// a scratch folder under TMPDIR, zipped file by file from there, and handed
// back as an open file whose name is already gone, so that neither the
// tree nor the zip is ever held in memory and nothing is left on disk.
#pragma once

#include <memory>
#include <string>

#include "serve/http_message.h"
#include "serve/store/result_store.h"

namespace serve {

std::shared_ptr<OpenFile> exportZipFile(ResultStore& store);

// A path inside the zip that Windows can unpack: a part named as a device
// (CON, nul.txt, COM1, ...) or ending in a dot or a space gets a "~".
std::string windowsSafePath(const std::string& path);

}  // namespace serve
