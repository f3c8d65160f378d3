#pragma once

#include <QDialog>

namespace pxn {

struct AppContext;

// The account top-up dialog.
class TForm3 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm3(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

} // namespace pxn
