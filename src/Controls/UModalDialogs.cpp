/*
 * Runs dialogs either in a real modal loop or, once test mode is enabled, by showing the dialog,
 * letting a queued inspector act on it and closing it with the queued result. Message boxes take
 * the same path and are counted and answered alike.
 */
#include "UModalDialogs.h"

#include <QDialog>
#include <QMessageBox>

#include <deque>
#include <utility>

namespace {
struct TAnswer {
  int Result;
  ModalDialogsForTesting::TInspector Inspector;
};

struct TTestState {
  bool Enabled = false;
  std::deque<TAnswer> Answers;
  int Shown = 0;
  QString LastMessage;
};

TTestState &State() {
  static TTestState state;
  return state;
}
} // namespace

int ExecModalDialog(QDialog &ADialog) {
  TTestState &state = State();
  if (!state.Enabled)
    return ADialog.exec();
  ++state.Shown;
  TAnswer answer{QDialog::Rejected, {}};
  if (!state.Answers.empty()) {
    // The answer leaves the queue before the inspector runs, so a dialog opened from inside that
    // inspector takes the next one.
    answer = std::move(state.Answers.front());
    state.Answers.pop_front();
  }
  ADialog.show();
  if (answer.Inspector)
    answer.Inspector(ADialog);
  ADialog.done(answer.Result);
  return answer.Result;
}

void ShowModalMessage(const QString &AText) {
  State().LastMessage = AText;
  QMessageBox box(QMessageBox::NoIcon, QString(), AText, QMessageBox::Ok);
  // The text may be the service's (a refusal): never markup.
  box.setTextFormat(Qt::PlainText);
  ExecModalDialog(box);
}

namespace ModalDialogsForTesting {
void Enable() {
  TTestState &state = State();
  // Replacing the whole state drops unused answers, the count and the last message of an earlier
  // test.
  state = TTestState();
  state.Enabled = true;
}

void Disable() { State() = TTestState(); }

void PushAnswer(int AResult, TInspector AInspector) { State().Answers.push_back({AResult, std::move(AInspector)}); }

int ShownCount() { return State().Shown; }

QString LastMessageText() { return State().LastMessage; }
} // namespace ModalDialogsForTesting
