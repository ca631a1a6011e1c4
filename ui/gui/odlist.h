#pragma once
// QW_OD_LIST: a list with fixed-width columns and grid lines. Items are texts with the cells
// separated by tabs; a cell "!C" + a decimal colour value gives the row's text colour. Column
// widths are given in percent of the list's width; rows below the last item show the empty
// grid. Space acts like a double click; Up/Down/Page keys move the selection and notify at once.
#include <QColor>
#include <QListWidget>

#include <vector>

namespace vd::ui {

class OdList : public QListWidget {
    Q_OBJECT
public:
    // Takes the place of the control `id` of `parent` when there is one.
    OdList(QWidget* parent, int id, std::vector<int> percents = {100}, bool selDraw = true);

    void setPercents(std::vector<int> percents);
    const std::vector<int>& percents() const { return percents_; }
    // Column widths in pixels of the current width.
    std::vector<int> columnWidths() const;
    void _Set_nHoeheSchrift(int height);
    int rowHeight() const { return rowHeight_; }
    bool selDraw() const { return selDraw_; }
    // Rows that fit into the list (nGesamt).
    int rowsFitting() const;

    // The cells of an item text (without the colour marks) and its colour (invalid = none).
    static QStringList cellsOf(const QString& text, QColor* colour = nullptr);

signals:
    void spacePressed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class OdListDelegate;
    std::vector<int> percents_;
    int rowHeight_ = 20;
    bool selDraw_ = true;
};

}  // namespace vd::ui
