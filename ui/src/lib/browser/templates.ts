// The built-in templates a browser page can be created from.
// i18n-keep-file: template bodies become the user's pages.
import type { Page } from "../types";
import { make_block } from "./block-records";
import { make_column, make_option, make_row } from "./database";
import { now_iso } from "./local-store";
import { type BrowserWorkspaceStore, reindex_page } from "./workspace-store";

type BlockSpec = [string, string, Record<string, unknown>?];

const todo = (text: string): BlockSpec => ["todo", text, { checked: false }];
const table = (headers: string[], rows: string[][]): BlockSpec => ["table", "", { headers, rows }];

const RUST_SAMPLE = [
  "pub struct PageRecord {",
  "    pub id: String,",
  "    pub updated_at: i64,",
  "}",
].join("\n");

function doc_template(id: string): { title: string; icon: string; blocks: BlockSpec[] } | null {
  const today = now_iso().slice(0, 10);
  switch (id) {
    case "meeting-notes":
      return {
        title: "团队周会纪要",
        icon: "📝",
        blocks: [
          [
            "callout",
            `日期：${today} ｜ 参会人：产品、研发、设计`,
            { calloutIcon: "📅", color: "gray" },
          ],
          ["heading2", "会议议程 Agenda"],
          ["bullet", "上周里程碑交付回顾与核心指标同步"],
          ["bullet", "本周关键阻塞项讨论与方案决策"],
          ["heading2", "行动项 Action Items"],
          todo("整理需求评审结论并同步至产品路线图"),
          todo("跟进客户端性能优化压测报告"),
        ],
      };
    case "eng-spec":
      return {
        title: "技术方案设计 RFC",
        icon: "⚙️",
        blocks: [
          [
            "callout",
            "状态：草案评审中 ｜ 作者：Engineering Team",
            { calloutIcon: "🛠️", color: "blue" },
          ],
          ["heading2", "1. 背景与目标 Motivation"],
          ["paragraph", "阐述当前系统痛点、核心业务诉求以及本次架构演进预期达成的量化指标。"],
          ["heading2", "2. 核心架构与数据模型 Design"],
          ["code", RUST_SAMPLE, { language: "rust" }],
          ["heading2", "3. 风险评估与回滚预案"],
          table(
            ["潜在风险", "影响等级", "缓解措施"],
            [
              ["历史数据迁移耗时", "中", "采用增量事务批处理与断点续传"],
              ["全文索引体积增长", "低", "定期执行 FTS5 optimize 压缩"],
            ],
          ),
        ],
      };
    case "weekly-journal":
      return {
        title: "每周复盘与计划",
        icon: "🗓️",
        blocks: [
          ["heading2", "✨ 本周高光收获 Wins"],
          ["bullet", "完成了关键模块的端到端联调"],
          ["heading2", "🧩 遇到的挑战与反思"],
          ["quote", "把复杂问题拆解为可验证的小步迭代。"],
          ["heading2", "🎯 下周三件事 Top 3"],
          todo("推进核心特性体验走查"),
          todo("阅读并沉淀一篇技术笔记"),
        ],
      };
    case "cornell-notes":
      return {
        title: "康奈尔深度读书笔记",
        icon: "📖",
        blocks: [
          [
            "callout",
            "书名 / 文章：《填写标题》 ｜ 作者： ｜ 阅读日期： ｜ 推荐度：★★★★★",
            { calloutIcon: "📖", color: "blue" },
          ],
          ["heading2", "🎯 一句话核心命题"],
          ["quote", "用自己的话写下全书最核心想解决的问题与核心论点。"],
          ["heading2", "🧭 康奈尔双栏笔记（左栏线索提问 · 右栏核心笔记）"],
          table(
            ["🔑 线索与关键追问 (Cues)", "📝 核心论据与推导笔记 (Notes)"],
            [
              ["核心概念 / 为什么重要？", "记录关键定义、数据支撑、案例与推导逻辑"],
              ["与我已有认知的冲突点？", "对比既有经验，标记颠覆认知的关键转折"],
              ["适用边界与反例是什么？", "注明该方法成立的前提条件与潜在局限"],
            ],
          ),
          ["heading2", "💎 原文金句精摘"],
          ["bullet", "「摘录触动你的关键原文……」—— 第 xx 页（批注：为什么这句话重要）"],
          ["heading2", "🧠 总结内化与知识关联 (Summary)"],
          ["paragraph", "合上书用三句话复述核心脉络；可输入 [[ 链接工作区内的相关概念或项目笔记。"],
          ["heading2", "✅ 最小可落地行动 (Action Items)"],
          todo("提炼 1 个可在未来 7 天内实践的具体改变并验证效果"),
        ],
      };
    default:
      return null;
  }
}

const DATABASE_TEMPLATES: Record<string, { title: string; icon: string; view: string }> = {
  "product-roadmap": { title: "产品路线图", icon: "🗺️", view: "table" },
  "task-hub": { title: "任务管理看板", icon: "✅", view: "board" },
  "reading-list": { title: "阅读书单与笔记", icon: "📚", view: "gallery" },
};

function database_template(
  store: BrowserWorkspaceStore,
  pageId: string,
  id: string,
  view: string,
): void {
  const reading = id === "reading-list";
  const title = make_column(pageId, reading ? "书名 / 文章" : "事项名称", "title", 250, 0);
  const states = reading ? ["想读", "在读", "已读完"] : ["待处理", "进行中", "已完成"];
  const status = make_column(pageId, "状态", "status", 150, 1, [
    make_option(states[0] ?? "", "gray"),
    make_option(states[1] ?? "", "blue"),
    make_option(states[2] ?? "", "green"),
  ]);
  const levels = reading ? ["★★★★★ 必读", "★★★★ 推荐"] : ["高优 P0", "中优 P1"];
  const select = make_column(pageId, reading ? "推荐度" : "优先级", "select", 150, 2, [
    make_option(levels[0] ?? "", "red"),
    make_option(levels[1] ?? "", "amber"),
  ]);
  const archive = make_column(pageId, "归档", "checkbox", 100, 3);
  store.dbColumns.push(title, status, select, archive);
  store.dbMeta[pageId] = { activeView: view, groupByColId: status.id };
  const samples = reading
    ? [
        ["《设计数据密集型应用》DDIA", 1, 0],
        ["《Rust 原子操作与锁》", 0, 1],
      ]
    : [
        ["完成核心交互原型评审", 1, 0],
        ["整理发布前回归测试清单", 0, 1],
      ];
  samples.forEach(([name, state, level], order) => {
    store.dbRows.push(
      make_row(
        pageId,
        {
          [title.id]: name,
          [status.id]: status.options[state as number]?.id ?? "",
          [select.id]: select.options[level as number]?.id ?? "",
          [archive.id]: false,
        },
        order,
      ),
    );
  });
}

/** Fills a new page from a built-in template; an unknown id adds nothing. */
export function apply_browser_template(
  store: BrowserWorkspaceStore,
  page: Page,
  templateId: string,
): void {
  const database = DATABASE_TEMPLATES[templateId];
  const doc = database === undefined ? doc_template(templateId) : null;
  const template = database ?? doc;
  if (template === null) return;
  if (page.title === "无标题") page.title = template.title;
  page.icon = template.icon;
  page.pageType = database === undefined ? "doc" : "database";
  if (database !== undefined) database_template(store, page.id, templateId, database.view);
  else {
    doc?.blocks.forEach(([type, content, props], index) => {
      store.blocks.push(make_block(page.id, index, type, content, props));
    });
    reindex_page(store, page.id);
  }
}
