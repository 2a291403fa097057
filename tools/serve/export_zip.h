// The export as a zip for the admin's download, sent as it is made: each
// file of the tree goes into the zip as soon as it is written into a
// scratch folder under TMPDIR, and a recording or screen is removed from
// there once it is in, so that the zip is never held in memory nor on disk
// and the scratch folder holds one result's files and the small ones the
// trial table is made from at the end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serve/http_message.h"
#include "serve/store/result_store.h"

namespace serve {

// The zip's body, to be made while it is sent. Its scratch folder is made
// here already, so that a TMPDIR that cannot be written is refused before
// any byte is.
std::function<void(BodySink&)> exportZipStream(ResultStore& store);

// A path inside the zip that Windows can unpack: a part named as a device
// (CON, nul.txt, COM1, ...) or ending in a dot or a space gets a "~".
std::string windowsSafePath(const std::string& path);

}  // namespace serve
