#pragma once
// SpaltenDlg: the column chooser of a browse list. List 101 holds the shown columns, list 102
// every column of the defined layout (multiple selection); 103 all, 104 none, 105/106 counts,
// 1 OK, 112 apply, 113 close. Columns are told apart by their defined position, so two columns
// with the same title stay two columns. Storing writes the browse's layout keys (the shown
// columns in their defined order) and makes the browse read them again.
#include <QDialog>
#include <QPointer>

namespace vd::ui {

class Browse;
class OdList;

class ColumnChooser : public QDialog {
    Q_OBJECT
public:
    explicit ColumnChooser(Browse* browse);
    ~ColumnChooser() override;

    // ChgSpalten: store the choice.
    void store();
    // Defined positions (1-based) now chosen, in defined order.
    std::vector<int> chosen() const;
    void setChosen(int definedPosition, bool on);

private:
    void refillShown();
    void updateCounts();
    QPointer<Browse> browse_;
    OdList* shown_ = nullptr;
    OdList* all_ = nullptr;
};

}  // namespace vd::ui
