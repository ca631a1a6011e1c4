#pragma once
// "DDE - Verknüpfungen": one click puts a live link to an item of the current address on the
// clipboard, for the word processor's paste-link function.
#include <QByteArray>
#include <QString>
#include <QWidget>

namespace vd::ui {

// The bytes of the clipboard format "Link": service NUL topic NUL item NUL NUL.
QByteArray linkFormatBytes(const QString& service, const QString& topic, const QString& item);

// COPYLINK: the text (plain text) and the link (format "Link") on the clipboard.
void COPYLINK(QWidget* owner, const QString& text, const QString& service, const QString& topic,
              const QString& item);

// COPYLINKDLG: opens the window, or brings the open one to the front.
QWidget* COPYLINKDLG();
void registerCopyLinkTemplate();

}  // namespace vd::ui
