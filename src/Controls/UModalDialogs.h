// Every modal dialog of the program runs through here, so that tests can
// answer a dialog instead of a person and never wait on one.
#pragma once

#include <QString>

#include <functional>

class QDialog;

// Runs the dialog modally and returns its result.
int ExecModalDialog(QDialog &ADialog);
// A modal message box with the text and an OK button.
void ShowModalMessage(const QString &AText);

namespace ModalDialogsForTesting {
using TInspector = std::function<void(QDialog &ADialog)>;
// From Enable() on, a dialog is shown without a modal loop, handed to the
// inspector queued with its answer, and closed with that answer; with no
// answer queued it closes at once as rejected.
void Enable();
void Disable();
void PushAnswer(int AResult, TInspector AInspector = {});
// How many dialogs were handled since Enable(), and the text of the last
// message box.
int ShownCount();
QString LastMessageText();
} // namespace ModalDialogsForTesting
