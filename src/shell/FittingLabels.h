#pragma once

#include <QLabel>

namespace pxn {

// A one-line label for texts that change at run time and can be longer than
// its place (status lines, the current line, the traffic): it shows the text
// cut at the end with an ellipsis, and the whole text in its tool tip, before
// any tip of its own. text() is always the whole text; the colour of its
// palette or style sheet is kept.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QString shownText() const;
    bool isElided() const { return shownText() != lineText(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString lineText() const;
    QRect textArea() const;
};

// A fixed caption whose place is narrower than one of its translations: the
// face is condensed just as far as the whole text needs, never below a width
// that stays legible. Texts that fit are drawn as they are.
class CondensedLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit CondensedLabel(QWidget* parent = nullptr);

    // The font the text is drawn with.
    QFont shownFont() const;

    static constexpr int kNarrowestStretch = 70;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pxn
