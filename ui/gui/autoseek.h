#pragma once
// AutoSeekControl: an edit or editable combo box of a dialog becomes a search field on a table.
#include <functional>
#include <string>

#include "ui/autoseek.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

// The table: an open table (slot) or, with table == nullptr, a file opened for each search.
struct AutoSeekSource {
    vd::db::Table* table = nullptr;
    std::string path;
};

// Hooks the control `id` to the seek (through the dialog's edit seek, so it runs once typing
// paused). On a hit `detailId` shows the display text and `secondId` the full key (0 = none).
bool AutoSeekControl(Dialog& dlg, int id, AutoSeekSource source, const std::string& order,
                     std::function<std::string(vd::db::Table&)> display = {},
                     std::function<std::string(const std::string&)> transform = {},
                     bool fill = true, int detailId = 0, int secondId = 0,
                     std::function<bool(vd::db::Table&)> condition = {});

// The seek itself on the control's current text (what the seek block runs).
void CustomSeek_Proc(Dialog& dlg, int id, const AutoSeekSource& source, const AutoSeekSpec& seekSpec,
                     int detailId, int secondId, const QString& text, int lastKey);

}  // namespace vd::ui
