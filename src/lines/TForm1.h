#pragma once

#include <QDialog>

namespace pxn {

struct AppContext;

// The speed-test window for one line.
class TForm1 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm1(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

} // namespace pxn
