#pragma once
// The delete confirmation "ADRESSEN_7" shared by the address and the contact-person windows:
// static 101 with the question, "&Ja" (112) and "&Nein" (113). It is held as the message window
// ("trivwnd", 300 ticks), so an open short message is closed first and a later one replaces it.
#include <QString>
#include <QWidget>
#include <functional>

namespace vd::ui {

struct ConfirmRequest {
    QString title;
    QString question;
    int helpId = 0;
    std::function<void()> onYes;   // runs after the confirmation is destroyed
    QWidget* focusBack = nullptr;  // control focusId of this window gets the focus on closing
    int focusId = 113;
};

// Opens the confirmation (owner: the main window, position "Adressen_7"); null when the
// template could not be built.
QWidget* openDeleteConfirm(const ConfirmRequest& req);

}  // namespace vd::ui
