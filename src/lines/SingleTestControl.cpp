/*
 * Runs the latency test for the line chosen in IPAddrTxt. The button, the menu item and the test
 * window's retest signal all lead to cesuClick, which looks up the line's record, decodes its
 * address and hands it to TForm1. The button then stays disabled until runFinished arrives.
 */
#include "lines/SingleTestControl.h"

#include "lines/EchoRefusedNotice.h"
#include "lines/LatencyMessages.h"
#include "shell/LineCatalogue.h"
#include "lines/LineRecord.h"
#include "lines/TForm1.h"
#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace pxn {

SingleTestControl::SingleTestControl(AppContext& context, MainControls& window)
    : QObject(window.mainWindow), m_context(context), m_window(window)
{
    connect(m_window.cesu, &QPushButton::clicked, this, &SingleTestControl::cesuClick);
    if (auto* N17 = m_window.mainWindow->findChild<QAction*>(QStringLiteral("N17")))
        connect(N17, &QAction::triggered, this, &SingleTestControl::cesuClick);
}

TForm1& SingleTestControl::form()
{
    // m_form is a QPointer and turns null when the window is deleted, so the next call finds or
    // makes another. Connecting inside this branch keeps a repeated call from connecting the same
    // signals twice.
    if (!m_form) {
        m_form = m_window.mainWindow->findChild<TForm1*>();
        if (!m_form)
            m_form = new TForm1(m_context, m_window.mainWindow);
        m_form->setLineSelector(m_window.IPAddrTxt);
        connect(m_form, &TForm1::retestRequested, this, &SingleTestControl::cesuClick);
        connect(m_form, &TForm1::echoRefused, this,
                [this](const QString& reason) { showEchoRefused(m_context, m_window, reason); });
        connect(m_form, &TForm1::runFinished, m_window.cesu,
                [this] { m_window.cesu->setEnabled(true); });
    }
    return *m_form;
}

void SingleTestControl::cesuClick()
{
    QComboBox* selector = m_window.IPAddrTxt;
    const QString line = selector->currentText();
    // The selector may hold blanks or a text with the marker instead of a line; then nothing
    // starts and the focus goes to the selector.
    if (line.contains(kChooseServerMarker, Qt::CaseInsensitive) || line.trimmed().isEmpty()) {
        selector->setFocus();
        return;
    }
    const QString record =
        m_context.state.LineCatalogue
            ? m_context.state.LineCatalogue->record(m_window.AreaTxt2->currentText(), line)
            : QString();
    if (record.isEmpty())
        m_context.messageBoxes.show(m_window.mainWindow, {m_context.applicationTitle,
                                                          m_context.texts()(kLineRecordMissing),
                                                          MessageIcon::None, MessageButtons::Ok});
    const QString target = LineRecord::parse(record, m_context.settings.decoder).address;

    TForm1& test = form();
    test.ListBox1->clear();
    test.move(m_window.mainWindow->pos() + QPoint(300, 20));
    test.show();

    // A request made during a run only leaves its host for later, and runFinished comes after the
    // last run, so one signal is enough to enable the button again.
    m_window.cesu->setEnabled(false);
    test.run(target);
}

} // namespace pxn
