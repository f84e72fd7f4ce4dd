# Precompiled headers: the heavy headers nearly every file includes (the standard library, Qt, GoogleTest) are
# parsed once per target instead of once per file. quillora_precompile(<target> CORE|GUI|TEST|GUI_TEST)
set(QUILLORA_PCH_CORE
  <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional> <string> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QMap> <QObject> <QPointer> <QRegularExpression>
  <QSettings> <QString> <QStringList> <QTextCodec> <QThread> <QUrl> <QVector>)
set(QUILLORA_PCH_GUI
  <QApplication> <QComboBox> <QIcon> <QLabel> <QMessageBox> <QPushButton> <QTableWidget> <QVBoxLayout> <QWidget>)
set(QUILLORA_PCH_TEST <QTemporaryDir> <gtest/gtest.h> <gmock/gmock.h>)

option(QUILLORA_PCH "Precompile the common heavy headers" ON)

function(quillora_precompile target kind)
  if(NOT QUILLORA_PCH)
    return()
  endif()
  set(headers ${QUILLORA_PCH_CORE})
  if(kind MATCHES "GUI")
    list(APPEND headers ${QUILLORA_PCH_GUI})
  endif()
  if(kind MATCHES "TEST")
    list(APPEND headers ${QUILLORA_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
