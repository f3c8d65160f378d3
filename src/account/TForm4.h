#pragma once

#include <QDialog>

namespace pxn {

struct AppContext;

// The password change dialog.
class TForm4 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm4(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

} // namespace pxn
