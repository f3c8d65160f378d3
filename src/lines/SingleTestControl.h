#pragma once

#include <QObject>
#include <QPointer>

namespace pxn {

struct AppContext;
struct MainControls;
class TForm1;

// The single latency test of the main window: the button cesu and the list's
// menu item N17 run it in the test window TForm1.
class SingleTestControl final : public QObject
{
    Q_OBJECT
public:
    SingleTestControl(AppContext& context, MainControls& window);

    void cesuClick();

    // The test window made at start-up, or one of its own when there is none.
    TForm1& form();

private:
    AppContext& m_context;
    MainControls& m_window;
    QPointer<TForm1> m_form;
};

} // namespace pxn
