// The dictionary window fixture.
#include "database/dictionaries/tests/DictionaryTestSupport.h"

#include <QCoreApplication>
#include <QTest>

#include <filesystem>

#include "core/shell/WorkForm.h"
#include "database/DBCursor.h"
#include "platform/QtText.h"

// Only digits get a real key code, so '7' sends Key_0 + 7, that is Key_7; every other character,
// Cyrillic included, goes as Key_unknown with the character as the event text, which is what a
// text editor inserts.
void TypeText(QWidget* widget, const std::string& text1251) {
  for (QChar ch : platform::ToQString(text1251)) {
    const Qt::Key key = ch.isDigit() ? static_cast<Qt::Key>(Qt::Key_0 + ch.digitValue()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), Qt::NoModifier);
  }
}

void TDictionaryFixture::SetUp() {
  EnsureQtApp();
  FFile = FFolder.File("database.db3");
  std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FFile);
  FDb.OpenFile(FFile);
  FOldDefault = TDBCursor::DefaultDatabase;
  TDBCursor::DefaultDatabase = &FDb;
  // Every prompt is recorded in order and answered with FAnswer as it stands when the prompt
  // comes, since the lambda reads the member through this rather than a copied value.
  FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
    FPrompts.push_back(r);
    return FAnswer;
  });
  FWork = new TWorkForm;
  FWork->resize(700, 500);
  FWork->show();
}

void TDictionaryFixture::TearDown() {
  // The work form and the pages it hosts are destroyed while the test database is still the
  // default connection; only then are the prompt handler and the old default put back.
  delete FWork;
  platform::SetPromptHandler(FOldPrompt);
  TDBCursor::DefaultDatabase = FOldDefault;
}

void TDictionaryFixture::Deliver() {
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents();
}

std::string TDictionaryFixture::Text(const std::string& sql) {
  TDBCursor c(&FDb);
  c.Prepare(sql);
  return c.Select() ? c.Query().TextColumn(0) : "<none>";
}

std::string TDictionaryFixture::FileBytes() const { return ReadFileBytes(FFile); }
