// Recognising Mermaid source, naming its kind, and the diagrams a block can start from.

const DIAGRAM_KEYWORDS = [
  "flowchart",
  "graph",
  "sequenceDiagram",
  "classDiagram",
  "stateDiagram",
  "stateDiagram-v2",
  "erDiagram",
  "gantt",
  "pie",
  "mindmap",
  "timeline",
  "gitGraph",
  "journey",
  "quadrantChart",
  "C4Context",
  "C4Container",
  "C4Component",
  "C4Dynamic",
  "C4Deployment",
];

const KIND_LABELS: ReadonlyArray<[readonly string[], string]> = [
  [["flowchart", "graph"], "Mermaid 流程图"],
  [["sequenceDiagram"], "Mermaid 时序图"],
  [["stateDiagram", "stateDiagram-v2"], "Mermaid 状态图"],
  [["classDiagram"], "Mermaid 类图"],
  [["erDiagram"], "Mermaid ER 关系图"],
  [["gantt"], "Mermaid 甘特图"],
  [["mindmap"], "Mermaid 思维导图"],
  [["pie"], "Mermaid 饼图"],
  [["timeline"], "Mermaid 时间轴"],
  [["gitGraph"], "Mermaid Git 分支图"],
];

const FRONT_MATTER_FENCE = /^---[ \t]*$/;

function without_front_matter(text: string): string {
  const lines = text.split("\n");
  if (!FRONT_MATTER_FENCE.test((lines[0] ?? "").replace(/\r$/, ""))) return text;
  const close = lines.findIndex(
    (line, index) => index > 0 && FRONT_MATTER_FENCE.test(line.replace(/\r$/, "")),
  );
  // An unclosed block is not front matter; the text is then simply not a diagram.
  return close < 0 ? text : lines.slice(close + 1).join("\n");
}

/** The source with its byte-order mark, front matter, directives and leading comments removed. */
export function mermaid_body(text: string): string {
  let rest = without_front_matter(text.replace(/^\uFEFF/, "").trimStart()).trimStart();
  while (rest.startsWith("%%")) {
    const directiveEnd = rest.startsWith("%%{") ? rest.indexOf("}%%") : -1;
    if (directiveEnd >= 0) {
      rest = rest.slice(directiveEnd + 3).trimStart();
      continue;
    }
    const lineEnd = rest.indexOf("\n");
    rest = lineEnd < 0 ? "" : rest.slice(lineEnd + 1).trimStart();
  }
  return rest;
}

/** True when `body` starts with `keyword` as a whole word ("graphics" is not "graph"). */
function starts_with_word(body: string, keyword: string): boolean {
  if (!body.startsWith(keyword)) return false;
  return !/^[\w-]/.test(body.slice(keyword.length));
}

export function is_mermaid_source(text: string): boolean {
  const body = mermaid_body(text);
  return DIAGRAM_KEYWORDS.some((keyword) => starts_with_word(body, keyword));
}

/** The label that heads a diagram widget. */
export function mermaid_kind_label(text: string): string {
  const body = mermaid_body(text);
  for (const [keywords, label] of KIND_LABELS) {
    if (keywords.some((keyword) => starts_with_word(body, keyword))) return label;
  }
  if (/^c4/i.test(body)) return "Mermaid C4 架构图";
  return "Mermaid 架构图";
}

export interface MermaidTemplate {
  id: string;
  label: string;
  badge: string;
  source: string;
}

/** What a new mermaid block starts with. */
// i18n-keep: diagram source written into the note.
export const DEFAULT_MERMAID_SOURCE = `flowchart TB
  subgraph entry_layer["接入层"]
    client["Web / 桌面客户端"]
    gateway["API 网关"]
  end
  subgraph core_layer["核心服务层"]
    service["业务服务"]
    check{"校验通过？"}
  end
  client --> gateway
  gateway --> service
  service --> check
  check -->|是| store["写入数据库"]
  check -->|否| reject["返回错误提示"]`;

// i18n-keep: diagram source written into the note.
const SEQUENCE_SOURCE = `sequenceDiagram
  autonumber
  actor user as 用户
  participant gateway as API 网关
  participant order as 订单服务
  participant payment as 支付服务
  user->>gateway: 提交订单
  gateway->>order: 创建订单
  order->>payment: 发起支付
  payment-->>order: 支付结果
  order-->>gateway: 订单状态
  gateway-->>user: 展示结果`;

// i18n-keep: diagram source written into the note.
const STATE_SOURCE = `stateDiagram-v2
  state "草稿" as draft
  state "待审核" as review
  state "已发布" as published
  state "已归档" as archived
  [*] --> draft
  draft --> review: 提交审核
  review --> draft: 驳回修改
  review --> published: 审核通过
  published --> archived: 下线归档
  archived --> [*]`;

const ER_SOURCE = `erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ ORDER_ITEM : contains
  PRODUCT ||--o{ ORDER_ITEM : "appears in"
  CUSTOMER {
    string id PK
    string name
    string email
  }
  ORDER {
    string id PK
    string customer_id FK
    datetime created_at
  }
  ORDER_ITEM {
    string order_id FK
    string product_id FK
    int quantity
  }
  PRODUCT {
    string id PK
    string title
    decimal price
  }`;

const CLASS_SOURCE = `classDiagram
  class Customer {
    +String id
    +String name
    +placeOrder() Order
  }
  class Order {
    +String id
    +Date createdAt
    +total() Decimal
  }
  class OrderItem {
    +int quantity
    +Decimal price
  }
  class Product {
    +String title
    +Decimal price
  }
  Customer "1" --> "*" Order : places
  Order "1" *-- "*" OrderItem : contains
  OrderItem "*" --> "1" Product : refers to`;

// i18n-keep: diagram source written into the note.
const GANTT_SOURCE = `gantt
  title 项目里程碑
  dateFormat YYYY-MM-DD
  section 规划
  需求评审 :done, requirements, 2025-01-06, 5d
  方案设计 :done, design, after requirements, 7d
  section 开发
  核心功能 :active, build, after design, 14d
  联调测试 :testing, after build, 7d
  section 发布
  灰度上线 :milestone, release, after testing, 0d`;

export const MERMAID_TEMPLATES: readonly MermaidTemplate[] = [
  {
    id: "flowchart",
    label: "业务架构流程图",
    badge: "Flowchart",
    source: DEFAULT_MERMAID_SOURCE,
  },
  { id: "sequence", label: "微服务时序交互图", badge: "Sequence", source: SEQUENCE_SOURCE },
  { id: "state", label: "业务状态流转图", badge: "State", source: STATE_SOURCE },
  { id: "er", label: "数据库实体关系图", badge: "ER Diagram", source: ER_SOURCE },
  { id: "class", label: "领域模型类图", badge: "Class", source: CLASS_SOURCE },
  { id: "gantt", label: "项目里程碑甘特图", badge: "Gantt", source: GANTT_SOURCE },
];

/**
 * The source after a character typed on the drawing: it replaces an untouched template (the one a
 * new block starts with), else starts a line of its own, never glued onto the last one.
 */
export function source_with_typed(source: string, typed: string): string {
  if (source.trim() === "" || MERMAID_TEMPLATES.some((template) => template.source === source)) {
    return typed;
  }
  return source.endsWith("\n") ? source + typed : `${source}\n${typed}`;
}
