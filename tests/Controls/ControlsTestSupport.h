// A white card on the offscreen platform for control tests: the control
// under test sits on it, the pointer is parked on the card, and states are
// reached with real QTest input events.
#pragma once

#include "TestScreenshots.h"
#include "TestSupport.h"
#include "UStyleBook.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class ControlsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StyleBook::Install(); }

  void SetUp() override {
    FHost = std::make_unique<QWidget>();
    FHost->setObjectName(QStringLiteral("Host"));
    FHost->setAutoFillBackground(true);
    QPalette palette = FHost->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FHost->setPalette(palette);
    FHost->setFocusPolicy(Qt::StrongFocus);
    FLayout = new QVBoxLayout(FHost.get());
    FLayout->setContentsMargins(10, 10, 10, 10);
    FHost->move(0, 0);
  }

  void TearDown() override {
    Park();
    FHost.reset();
  }

  // Shows the card with the control on it; the card keeps the focus and the
  // pointer rests on the card, off the control.
  void Show(QWidget *AControl) {
    FLayout->addWidget(AControl, 0, Qt::AlignLeft | Qt::AlignTop);
    FHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get()));
    FHost->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FHost.get()));
    FHost->setFocus(Qt::OtherFocusReason);
    Park();
  }

  void Park() {
    if (FHost && FHost->isVisible())
      QTest::mouseMove(FHost.get(), QPoint(2, 2));
  }

  // Waits until every state colour of the control has finished fading.
  static void Settle(QWidget *AControl) {
    ASSERT_TRUE(TestSupport::WaitUntil([AControl] { return !StyleBook::IsAnimating(AControl); }, 3000));
    QCoreApplication::processEvents();
  }

  static QImage Grab(QWidget *AControl) { return AControl->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

  static int CountColour(const QImage &AImage, QRgb AColour) {
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y)
      for (int x = 0; x < AImage.width(); ++x)
        if ((AImage.pixel(x, y) | 0xFF000000u) == (AColour | 0xFF000000u))
          ++count;
    return count;
  }

  static std::string Hex(QRgb AColour) {
    return QColor::fromRgba(AColour).name(QColor::HexArgb).toUpper().toStdString();
  }

  std::unique_ptr<QWidget> FHost;
  QVBoxLayout *FLayout = nullptr;
};
