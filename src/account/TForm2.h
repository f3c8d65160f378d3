#pragma once

#include <QDialog>

namespace pxn {

struct AppContext;

// The account registration dialog.
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

} // namespace pxn
