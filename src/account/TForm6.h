#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pxn {

struct AppContext;

// The update prompt: download the newer client now, or log in and update later.
// The choice reaches the login only through UpdateChoice ("2" = download).
class TForm6 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm6(AppContext& context, QWidget* parent = nullptr);

    void FormShow();
    void sButton1Click(); // download
    void sButton2Click(); // later

    QLabel* sLabel1 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppContext& m_context;
};

} // namespace pxn
