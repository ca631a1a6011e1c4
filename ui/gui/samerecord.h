#pragma once
// What a window asks when another workstation changed the record it shows: a field changed on
// both sides ("keep mine / take theirs / cancel", both values shown), and the offer to reload a
// record that changed elsewhere while the window shows it.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "data/recmerge.h"

namespace vd::ui {

enum class ConflictAnswer { KeepMine, TakeTheirs, Cancel };

struct ConflictQuestion {
    QString what;    // "Die Adresse", "Der Ansprechpartner" ...
    QString field;   // German caption of the field
    QString mine;    // this user's value
    QString theirs;  // the other workstation's value
};

// The text of the question (also what tests and the hook see).
QString conflictText(const ConflictQuestion& q);
// A hook answers instead of the box (tests, headless runs); nullptr restores the box.
using ConflictHook = std::function<ConflictAnswer(QWidget* window, const ConflictQuestion& q)>;
void setConflictHook(ConflictHook hook);
ConflictAnswer askConflict(QWidget* window, const ConflictQuestion& q);

// Asks each question of a save that met changes made elsewhere and adds the answers; false
// when the user cancelled (nothing is written then). what: "Die Adresse" ...
bool answerConflicts(QWidget* window, const QString& what, const std::vector<db::FieldQuestion>& questions,
                     db::Resolutions& answers);

// Checks once a second, while `window` lives and no modal box is open, the state of the record
// it shows. Changed: offers to reload with a question that blocks nothing (object name
// "vd_reload"), calling reload() on "&Ja"; unsaved() tells whether that drops typed input (the
// question says so). Gone: says goneText once (same object name, only "OK"). After "&Nein" (or
// closing it) it stays quiet until the record has been as loaded again.
struct RecordWatchTexts {
    QString changed;  // "Die Adresse wurde an einem anderen Arbeitsplatz geändert."
    QString gone;     // "Die Adresse wurde an einem anderen Arbeitsplatz gelöscht."
};
void watchRecord(QWidget* window, const RecordWatchTexts& texts, std::function<db::StoredState()> state,
                 std::function<bool()> unsaved, std::function<void()> reload);
// One check at once (tests and windows that know a change just happened).
void checkRecordNow(QWidget* window);

}  // namespace vd::ui
