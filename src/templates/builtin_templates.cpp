/*
 * Fills a page with the starting content of a built-in template, chosen by id. Document templates
 * are lists of BlockSpec that insert_blocks writes in order; database templates share one column
 * layout, and insert_database combines it with the texts of the chosen template. Both paths stop
 * at the first insert that fails. No transaction is opened here, so a caller that wants all or
 * nothing has to hold one around apply_builtin_template.
 */
#include <array>

#include "templates/templates.h"
#include "util/random.h"

namespace quirlo {
namespace {

// Each id needs a matching branch in apply_builtin_template, and "doc" or "database" must agree
// with the kind of content that branch inserts. An id without a branch would give the page just an
// empty paragraph.
constexpr BuiltinTemplate kCatalogue[] = {
    {"eng-spec", "doc", "技术方案设计 RFC", "⚙️"},
    {"task-hub", "database", "任务管理看板", "✅"},
    {"reading-list", "database", "阅读书单与笔记", "📚"},
    {"meeting-notes", "doc", "团队周会纪要", "📝"},
    {"cornell-notes", "doc", "康奈尔深度读书笔记", "📖"},
    {"weekly-journal", "doc", "每周复盘与计划", "🗓️"},
    {"product-roadmap", "database", "产品路线图", "🗺️"},
};

// One block before it is stored. The type is a view and has to refer to a literal; the content is
// owned because it may be assembled at run time, as the date line of meeting_notes is.
struct BlockSpec {
  std::string_view block_type;
  std::string content;
  BlockProps props;
};

BlockProps callout(std::string icon, std::string color) {
  BlockProps props;
  props.set_callout_icon(std::move(icon));
  props.set_color(std::move(color));
  return props;
}

BlockProps unchecked() {
  BlockProps props;
  props.set_checked(false);
  return props;
}

// Row lengths are not checked against the headers. The callers keep them equal: three cells in
// eng_spec, two in cornell_notes.
BlockProps table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows) {
  BlockProps props;
  props.set_headers(std::move(headers));
  props.set_rows(std::move(rows));
  return props;
}

BlockProps code_in(std::string language) {
  BlockProps props;
  props.set_language(std::move(language));
  return props;
}

// `date` goes into the first callout; this is the only document template whose text depends on the
// day.
std::vector<BlockSpec> meeting_notes(const std::string& date) {
  return {
      {"callout", "日期：" + date + " ｜ 参会人：产品、研发、设计", callout("📅", "gray")},
      {"heading2", "会议议程 Agenda", {}},
      {"bullet", "上周里程碑交付回顾与核心指标同步", {}},
      {"bullet", "本周关键阻塞项讨论与方案决策", {}},
      {"heading2", "行动项 Action Items", {}},
      {"todo", "整理需求评审结论并同步至产品路线图", unchecked()},
      {"todo", "跟进客户端性能优化压测报告", unchecked()},
  };
}

std::vector<BlockSpec> eng_spec() {
  return {
      {"callout", "状态：草案评审中 ｜ 作者：Engineering Team",
       callout("\U0001F6E0\uFE0F", "blue")},
      {"heading2", "1. 背景与目标 Motivation", {}},
      {"paragraph", "阐述当前系统痛点、核心业务诉求以及本次架构演进预期达成的量化指标。", {}},
      {"heading2", "2. 核心架构与数据模型 Design", {}},
      {"code",
       "pub struct DocumentEngine {\n"
       "    pub wal_enabled: bool,\n"
       "    pub fts_indexed: bool,\n"
       "}",
       code_in("rust")},
      {"heading2", "3. 风险评估与回滚预案", {}},
      {"table", "",
       table({"潜在风险", "影响等级", "缓解措施"},
             {{"历史数据迁移耗时", "中", "采用增量事务批处理与断点续传"},
              {"全文索引体积增长", "低", "定期执行 FTS5 optimize 压缩"}})},
  };
}

std::vector<BlockSpec> weekly_journal() {
  return {
      {"heading2", "✨ 本周高光收获 Wins", {}},
      {"bullet", "完成了关键模块的端到端联调", {}},
      {"heading2", "🧩 遇到的挑战与反思", {}},
      {"quote", "把复杂问题拆解为可验证的小步迭代。", {}},
      {"heading2", "🎯 下周三件事 Top 3", {}},
      {"todo", "推进核心特性体验走查", unchecked()},
      {"todo", "阅读并沉淀一篇技术笔记", unchecked()},
  };
}

std::vector<BlockSpec> cornell_notes() {
  return {
      {"callout", "书名 / 文章：《填写标题》 ｜ 作者： ｜ 阅读日期： ｜ 推荐度：★★★★★",
       callout("📖", "blue")},
      {"heading2", "🎯 一句话核心命题", {}},
      {"quote", "用自己的话写下全书最核心想解决的问题与核心论点。", {}},
      {"heading2", "🧭 康奈尔双栏笔记（左栏线索提问 · 右栏核心笔记）", {}},
      {"table", "",
       table({"🔑 线索与关键追问 (Cues)", "📝 核心论据与推导笔记 (Notes)"},
             {{"核心概念 / 为什么重要？", "记录关键定义、数据支撑、案例与推导逻辑"},
              {"与我已有认知的冲突点？", "对比既有经验，标记颠覆认知的关键转折"},
              {"适用边界与反例是什么？", "注明该方法成立的前提条件与潜在局限"}})},
      {"heading2", "💎 原文金句精摘", {}},
      {"bullet", "「摘录触动你的关键原文……」—— 第 xx 页（批注：为什么这句话重要）", {}},
      {"heading2", "🧠 总结内化与知识关联 (Summary)", {}},
      {"paragraph", "合上书用三句话复述核心脉络；可输入 [[ 链接工作区内的相关概念或项目笔记。", {}},
      {"heading2", "✅ 最小可落地行动 (Action Items)", {}},
      {"todo", "提炼 1 个可在未来 7 天内实践的具体改变并验证效果", unchecked()},
  };
}

// The three database templates share one layout of five columns and two sample rows.
struct DatabaseTexts {
  // The view the page opens with, stored as active_view.
  std::string_view view;
  // The position decides the type, through `shapes` in insert_database: title, status, select,
  // date, checkbox.
  std::array<std::string_view, 5> column_names;
  // In the order waiting, in progress, done. insert_database colours them gray, blue and green by
  // position, and the sample rows pick their status by index.
  std::array<std::string_view, 3> status_labels;
  // Options of the select column, coloured red and amber by position.
  std::array<std::string_view, 2> choice_labels;
  std::array<std::string_view, 2> row_titles;
};

// Serves two templates: "task-hub" as it stands and "product-roadmap" with the view changed to
// "table".
constexpr DatabaseTexts kTaskTexts = {
    "board",
    {"事项名称", "状态", "优先级", "目标日期", "已完成"},
    {"待处理", "进行中", "已完成"},
    {"高优 P0", "中优 P1"},
    {"完成核心交互原型评审", "整理发布前回归测试清单"},
};

// Works on a copy, so the shared constant keeps its own view. The new view must outlive the
// result, which a literal does.
DatabaseTexts with_view(DatabaseTexts texts, std::string_view view) {
  texts.view = view;
  return texts;
}

constexpr DatabaseTexts kReadingTexts = {
    "gallery",
    {"书名 / 文章", "状态", "推荐度", "目标日期", "已完成"},
    {"想读", "在读", "已读完"},
    {"★★★★★ 必读", "★★★★ 推荐"},
    {"《设计数据密集型应用》DDIA", "《Rust 原子操作与锁》"},
};

Status insert_blocks(Connection& conn, std::string_view page_id, const std::string& now,
                     const std::vector<BlockSpec>& blocks) {
  int64_t order = 0;
  for (const BlockSpec& block : blocks) {
    // The empty third argument stands where custom templates pass their stored plain text; the
    // built-in ones have none.
    const std::string plain_text =
        block_plain_text(block.block_type, block.content, "", block.props);
    // Sort orders count up from 0, so the blocks keep the order of the list.
    TRY_STATUS(insert_new_block(
        conn, page_id, now, {block.block_type, block.content, plain_text, block.props, order++}));
  }
  return {};
}

Status insert_database(Connection& conn, std::string_view page_id, const std::string& now,
                       const DatabaseTexts& texts) {
  // All ids are made before the first insert, because the view settings name the status column
  // (index 1) for grouping and the cells below use the ids as keys.
  std::array<std::string, 5> column_ids;
  for (std::string& id : column_ids) id = new_uuid();
  TRY_STATUS(insert_view_settings(conn, page_id, texts.view, column_ids[1]));

  // The sample rows later point at elements of this vector and of `choice`, so no option may be
  // added once those pointers are taken.
  std::vector<SelectOption> status;
  const char* status_colors[] = {"gray", "blue", "green"};
  for (size_t i = 0; i < 3; ++i) {
    status.push_back({new_uuid(), std::string(texts.status_labels[i]), status_colors[i]});
  }
  std::vector<SelectOption> choice;
  const char* choice_colors[] = {"red", "amber"};
  for (size_t i = 0; i < 2; ++i) {
    choice.push_back({new_uuid(), std::string(texts.choice_labels[i]), choice_colors[i]});
  }

  struct ColumnShape {
    std::string_view col_type;
    int64_t width;
    // Null for the column types that have no options.
    const std::vector<SelectOption>* options;
  };
  const ColumnShape shapes[] = {
      {"title", 250, nullptr}, {"status", 150, &status},   {"select", 150, &choice},
      {"date", 140, nullptr},  {"checkbox", 100, nullptr},
  };
  // The index ties together id, name, shape and sort order, so the three lists must stay in the
  // same order.
  for (size_t i = 0; i < 5; ++i) {
    DbColumn column{column_ids[i],
                    std::string(page_id),
                    std::string(texts.column_names[i]),
                    std::string(shapes[i].col_type),
                    shapes[i].options ? *shapes[i].options : std::vector<SelectOption>{},
                    shapes[i].width,
                    static_cast<int64_t>(i)};
    TRY_STATUS(insert_db_column(conn, page_id, column));
  }

  // Keeps the first ten characters, which is the YYYY-MM-DD part of a timestamp that starts with
  // the date.
  const std::string date = now.substr(0, 10);
  // Row 0 is in progress with the first choice, row 1 waiting with the second.
  const SelectOption* row_status[] = {&status[1], &status[0]};
  const SelectOption* row_choice[] = {&choice[0], &choice[1]};
  for (size_t i = 0; i < 2; ++i) {
    // Cells are keyed by column id, and the status and select cells hold the option's id, not its
    // label. With kTaskTexts, row 0 points to "进行中" and "高优 P0", row 1 to "待处理" and "中优 P1".
    Json cells = Json::object();
    cells[column_ids[0]] = texts.row_titles[i];
    cells[column_ids[1]] = row_status[i]->id;
    cells[column_ids[2]] = row_choice[i]->id;
    cells[column_ids[3]] = date;
    cells[column_ids[4]] = false;
    TRY_STATUS(insert_new_row(conn, page_id, cells, static_cast<int64_t>(i), now));
  }
  return {};
}

}  // namespace

// The pointer refers to the static catalogue and stays valid for the whole run; an unknown id
// gives nullptr.
const BuiltinTemplate* find_builtin_template(std::string_view template_id) {
  for (const BuiltinTemplate& entry : kCatalogue) {
    if (entry.id == template_id) return &entry;
  }
  return nullptr;
}

Status apply_builtin_template(Connection& conn, std::string_view page_id,
                              std::string_view template_id, const std::string& now) {
  const std::string date = now.substr(0, 10);
  if (template_id == "meeting-notes") return insert_blocks(conn, page_id, now, meeting_notes(date));
  if (template_id == "eng-spec") return insert_blocks(conn, page_id, now, eng_spec());
  if (template_id == "weekly-journal") return insert_blocks(conn, page_id, now, weekly_journal());
  if (template_id == "cornell-notes") return insert_blocks(conn, page_id, now, cornell_notes());
  if (template_id == "task-hub") return insert_database(conn, page_id, now, kTaskTexts);
  if (template_id == "product-roadmap") {
    return insert_database(conn, page_id, now, with_view(kTaskTexts, "table"));
  }
  if (template_id == "reading-list") return insert_database(conn, page_id, now, kReadingTexts);
  // An unknown id is not an error here: the page still gets one block to start from.
  return insert_empty_paragraph(conn, page_id, now);
}

}  // namespace quirlo
