#pragma once
// The masked edit field as a widget: a QLineEdit whose keys go through the MaskEdit state
// machine (ui/maskedit.h). The dialog reads and writes it like any edit control and hears of
// every change as WM_COMMAND (id, EN_CHANGE) with the control in lParam.
#include <QLineEdit>
#include <QString>
#include <QUrl>

#include <functional>

#include "util/date.h"
#include "ui/maskedit.h"

namespace vd::ui {

class MaskedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskedEdit(QWidget* parent = nullptr);

    // QW_MASKED():Init with a value of the given type.
    void initText(const QString& value, const QString& picture);
    void initDate(Date value);
    void initNumber(double value, const QString& picture);
    void initLogical();
    // Picture "U": a plain edit control with only the text limit.
    void setUnmanaged(int width);

    // Text written by the program; the field corrects it to its picture.
    void setFieldText(const QString& text);

    MaskEdit& core() { return core_; }
    const MaskEdit& core() const { return core_; }
    Date dateValue() const { return core_.date(); }
    double numberValue() const { return core_.number(); }

    // _Set_Tip: the text shown while the mouse rests on the field.
    void setTip(const QString& text) { setToolTip(text); }

    // Pre/post functions get the text when the field gets and loses the focus (number fields:
    // the post function after every change). The enter function gets (text, field) on Enter
    // (when enterFlag is on) and on a double click.
    std::function<void(const QString&)> preFunction, postFunction;
    std::function<void(const QString&, QWidget*)> enterFunction;
    bool enterFlag = true;
    // How a double-clicked address is opened (replaceable for tests).
    std::function<void(const QUrl&)> openUrl;

    // The message "Fehler" for an impossible date; afterwards the focus is back in the field.
    void reportDateError(const std::string& text);

signals:
    void fieldChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void afterInit();
    void syncFromWidget();
    void show(const MaskOutcome& o);
    void report();
    void runPostOnce();

    MaskEdit core_;
    bool inPost_ = false;
    bool reporting_ = false;
};

// Before a window writes its fields: the first date field holding an impossible date gets the
// message and the focus, and the result is false (nothing is to be written).
bool checkDateFields(QWidget* window);

}  // namespace vd::ui
