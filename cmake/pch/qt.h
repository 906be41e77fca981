// The Qt Widgets headers that most of the panel's files include, compiled once per target.
#pragma once
// Only library headers follow: compiled as the system headers they are, as without the
// precompiling.
#pragma GCC system_header

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
