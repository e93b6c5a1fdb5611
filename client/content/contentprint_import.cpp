// The label page's CSV import: the help text and the file dialog on the UI thread, reading
// and checking on the pool, the column questions back on the UI thread; the rows are taken
// only when every line passed, so a failed import leaves the previous one in place.
#include <content/contentprint.h>

#include <content/studentcsv.h>

#include <win/desktop.h>

#include <memory>

using namespace DuiLib;

namespace {

std::string ImportHelpText() {
  std::string text = "请检查CSV文件的头部字段名是否与以下字段名一致:\n";
  for (int column = 0; column < kStudentCsvColumnCount; ++column)
    text += std::string(kStudentCsvColumns[static_cast<std::size_t>(column)]) +
            (column < kStudentCsvRequiredColumns ? "*" : "") + "\n";
  text += "\n班级名称和科目只应用于特定模板\n带“*”为必须字段\n如果不一致请修改";
  return text;
}

} // namespace

void ContentPrint::OnImport(TNotifyUI &) {
  if (::MessageBox(m_hWnd, ImportHelpText().c_str(), "提示", MB_YESNO | MB_ICONINFORMATION) !=
      IDYES)
    return;
  OpenFileRequest request;
  request.owner = m_hWnd;
  request.filter = "CVS文件(*.csv) (*.csv);;所有文件 (*.*) (*)";
  const std::optional<std::string> file = ShowOpenFileDialog(request);
  if (!file) {
    m_strMessage = "获取文件失败";
    OnImported(-1);
    return;
  }
  auto csv = std::make_shared<StudentCsv>();
  ShowLoading(0, "正在从文件中读取考生信息");
  const int posted = RunAsync(
      0,
      [csv, path = *file](int) {
        *csv = ReadStudentCsv(path);
        return 0;
      },
      [this, csv](int, int) { OnImported(TakeImport(*csv)); });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

int ContentPrint::CheckCsvColumns(const std::array<bool, kStudentCsvColumnCount> &present) {
  for (int column = 0; column < kStudentCsvColumnCount; ++column) {
    if (present[static_cast<std::size_t>(column)])
      continue;
    const std::string missing = std::string("CSV文件头部没有找到‘") +
                                kStudentCsvColumns[static_cast<std::size_t>(column)] +
                                "’字段\n如果命名方式不一致, 请修改";
    if (column < kStudentCsvRequiredColumns) {
      m_strMessage = missing;
      return -1;
    }
    if (::MessageBox(m_hWnd, (missing + "\n是否修改？").c_str(), "提示", MB_YESNO) == IDYES)
      return 0;
  }
  return 1;
}

int ContentPrint::TakeImport(StudentCsv &csv) {
  if (!csv.failure.empty()) {
    m_strMessage = csv.failure;
    return -1;
  }
  ShowLoading(-1, nullptr); // the questions come without the overlay
  const int columns = CheckCsvColumns(csv.present);
  if (columns <= 0)
    return columns;
  if (!csv.lineErrors.empty()) {
    m_strMessage = CsvErrorsText(csv.lineErrors);
    return -1;
  }
  const bool category = csv.present[kStudentCsvCategoryColumn];
  for (const char *name : {"LabelSubject", "ComboSubject"})
    if (CControlUI *control = FindSubControl(name))
      control->SetVisible(category);
  m_lsImported = std::move(csv.rows);
  m_bImported = true;
  m_nTotal = static_cast<int>(m_lsImported.size());
  return m_nTotal;
}

void ContentPrint::OnImported(int nResult) {
  ShowLoading(-1, nullptr);
  if (m_pListResult)
    m_pListResult->SetBkColor(0xFFFFFFFF);
  if (nResult < 0) {
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    m_strMessage.clear();
    return;
  }
  // A file the operator corrects first keeps the previous import, if there is one.
  if (!m_bImported)
    return;
  FillImportedSchools();
  if (m_lsImported.empty()) {
    if (m_pComboRoom)
      m_pComboRoom->RemoveAll();
    m_lsStudent.clear();
    ResetTicks();
    EmptyRows();
    SetLabel("LabelTotal", 0);
    ShowEmptyListRow(m_pListResult);
  }
}
