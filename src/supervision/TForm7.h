#pragma once

#include <QDialog>

namespace pxn {

struct AppContext;

// The advanced settings dialog.
class TForm7 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm7(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

} // namespace pxn
