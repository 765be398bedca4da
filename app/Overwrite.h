#pragma once
// The question asked before a converted file may replace what stands at its name, when
// the user clicks and again, should that have changed, when the converter has ended.

#include "app/Staging.h"

#include <QString>

#include <string>

namespace app {

// When the question is asked: at the click, or when the result is moved into place and
// finds there what was not there at the click.
enum class AskedWhen { AtTheClick, AtTheEnd };

// The question about entry, which stands where the file target would go; agreedBefore:
// at the end, the user had agreed to replace something else. A folder is no question:
// FolderRefusal tells it.
QString OverwriteQuestion(const FolderEntry &entry, const std::string &target, AskedWhen when,
                          bool agreedBefore = false);

// Why a converted file cannot go where entry, a folder, stands.
std::string FolderRefusal(const FolderEntry &entry);

} // namespace app
