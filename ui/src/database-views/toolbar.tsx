// The panel's bar: the five views, the search field, filter and sort rules, the board's group
// column and "新建记录".
import {
  ArrowUpDown,
  CalendarDays,
  GanttChart,
  Kanban,
  LayoutGrid,
  ListFilter,
  Plus,
  Search,
  Table,
  X,
} from "lucide-react";
import type { DbColumn } from "../lib/commands/database";
import { board_column, is_group_type, VIEWS } from "./columns";
import { column_options } from "./options";
import { OptionPill } from "./option-editors";
import { Popover, useAnchor } from "./popover";
import { FILTER_OPERATORS, takes_value, type FilterRule, type SortRule } from "./selection";
import { panel_id } from "./options";
import type { DatabaseActions, DatabaseData } from "./use-database";

const VIEW_ICONS = {
  table: Table,
  board: Kanban,
  gallery: LayoutGrid,
  calendar: CalendarDays,
  timeline: GanttChart,
};

interface ToolbarProps {
  data: DatabaseData;
  actions: DatabaseActions;
  query: string;
  onQuery: (query: string) => void;
  filters: FilterRule[];
  onFilters: (filters: FilterRule[]) => void;
  sorts: SortRule[];
  onSorts: (sorts: SortRule[]) => void;
  shown: number;
}

function FilterMenu({
  columns,
  filters,
  onFilters,
}: {
  columns: DbColumn[];
  filters: FilterRule[];
  onFilters: (filters: FilterRule[]) => void;
}) {
  const change = (id: string, patch: Partial<FilterRule>) =>
    onFilters(filters.map((rule) => (rule.id === id ? { ...rule, ...patch } : rule)));
  const add = () => {
    const first = columns[0];
    if (first === undefined) return;
    const operator = first.colType === "checkbox" ? "checked" : "contains";
    onFilters([...filters, { id: panel_id("flt"), colId: first.id, operator, value: "" }]);
  };
  return (
    <div className="nb-db-menu nb-db-rules">
      <div className="nb-db-menu-head">
        <span className="nb-db-menu-title">筛选条件</span>
        {filters.length > 0 && (
          <button type="button" className="nb-btn" onClick={() => onFilters([])}>
            清空全部
          </button>
        )}
      </div>
      {filters.length === 0 && (
        <p className="nb-db-menu-note">尚未添加筛选规则，点击下方按钮按任意属性过滤记录。</p>
      )}
      {filters.map((rule, index) => {
        const column = columns.find((candidate) => candidate.id === rule.colId);
        const options = column === undefined ? [] : column_options(column);
        return (
          <div key={rule.id} className="nb-db-rule">
            <span className="nb-db-rule-word">{index === 0 ? "当" : "且"}</span>
            <select
              className="nb-input"
              aria-label="筛选属性"
              value={rule.colId}
              onChange={(event) => {
                const next = columns.find((candidate) => candidate.id === event.target.value);
                if (next === undefined) return;
                if (next.colType === "checkbox")
                  change(rule.id, { colId: next.id, operator: "checked", value: "" });
                else if (rule.operator === "checked" || rule.operator === "unchecked")
                  change(rule.id, { colId: next.id, operator: "contains" });
                else change(rule.id, { colId: next.id });
              }}
            >
              {columns.map((candidate) => (
                <option key={candidate.id} value={candidate.id} data-i18n-skip="">
                  {candidate.name}
                </option>
              ))}
            </select>
            <select
              className="nb-input"
              aria-label="筛选方式"
              value={rule.operator}
              onChange={(event) =>
                change(rule.id, { operator: event.target.value as FilterRule["operator"] })
              }
            >
              {FILTER_OPERATORS.map((entry) => (
                <option key={entry.operator} value={entry.operator}>
                  {entry.label}
                </option>
              ))}
            </select>
            {takes_value(rule.operator) && (
              <input
                className="nb-input"
                type={column?.colType === "date" ? "date" : "text"}
                placeholder="输入匹配值..."
                aria-label="匹配值"
                value={rule.value}
                onChange={(event) => change(rule.id, { value: event.target.value })}
              />
            )}
            <button
              type="button"
              className="nb-db-icon-button"
              title="移除此筛选条件"
              onClick={() => onFilters(filters.filter((other) => other.id !== rule.id))}
            >
              <X size={12} />
            </button>
            {takes_value(rule.operator) && options.length > 0 && (
              <div className="nb-db-rule-options">
                {options.map((option) => (
                  <button
                    key={option.id}
                    type="button"
                    className="nb-db-plain"
                    onClick={() => change(rule.id, { value: option.label })}
                  >
                    <OptionPill option={option} />
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
      <button type="button" className="nb-db-menu-item" onClick={add}>
        <Plus size={13} /> 添加筛选条件
      </button>
    </div>
  );
}

function SortMenu({
  columns,
  sorts,
  onSorts,
}: {
  columns: DbColumn[];
  sorts: SortRule[];
  onSorts: (sorts: SortRule[]) => void;
}) {
  const add = () => {
    const free =
      columns.find((column) => !sorts.some((rule) => rule.colId === column.id)) ?? columns[0];
    if (free === undefined) return;
    onSorts([...sorts, { id: panel_id("srt"), colId: free.id, direction: "asc" }]);
  };
  const change = (id: string, patch: Partial<SortRule>) =>
    onSorts(sorts.map((rule) => (rule.id === id ? { ...rule, ...patch } : rule)));
  return (
    <div className="nb-db-menu nb-db-rules">
      <div className="nb-db-menu-head">
        <span className="nb-db-menu-title">排序规则</span>
        {sorts.length > 0 && (
          <button type="button" className="nb-btn" onClick={() => onSorts([])}>
            清空排序
          </button>
        )}
      </div>
      {sorts.length === 0 && (
        <p className="nb-db-menu-note">当前按默认顺序排列，可添加按任意属性升序或降序规则。</p>
      )}
      {sorts.map((rule) => (
        <div key={rule.id} className="nb-db-rule">
          <select
            className="nb-input"
            aria-label="排序属性"
            value={rule.colId}
            onChange={(event) => change(rule.id, { colId: event.target.value })}
          >
            {columns.map((column) => (
              <option key={column.id} value={column.id} data-i18n-skip="">
                {column.name}
              </option>
            ))}
          </select>
          <select
            className="nb-input"
            aria-label="排序方向"
            value={rule.direction}
            onChange={(event) =>
              change(rule.id, { direction: event.target.value as SortRule["direction"] })
            }
          >
            <option value="asc">升序 (A → Z / ↑)</option>
            <option value="desc">降序 (Z → A / ↓)</option>
          </select>
          <button
            type="button"
            className="nb-db-icon-button"
            title="移除此排序规则"
            onClick={() => onSorts(sorts.filter((other) => other.id !== rule.id))}
          >
            <X size={12} />
          </button>
        </div>
      ))}
      <button type="button" className="nb-db-menu-item" onClick={add}>
        <Plus size={13} /> 添加排序规则
      </button>
    </div>
  );
}

function GroupButton({ data, actions }: { data: DatabaseData; actions: DatabaseActions }) {
  const menu = useAnchor();
  const current = board_column(data.columns, data.groupByColId);
  const choices = data.columns.filter((column) => is_group_type(column.colType));
  return (
    <>
      <button
        type="button"
        className="nb-btn"
        onClick={(event) => menu.toggle(event.currentTarget)}
      >
        分组：{current?.name ?? "未设置状态列"}
      </button>
      {menu.anchor !== null && (
        <Popover anchor={menu.anchor} onClose={menu.close} label="看板分组依据">
          <div className="nb-db-menu">
            <div className="nb-db-menu-title">看板分组依据</div>
            {choices.length === 0 && (
              <p className="nb-db-menu-note">当前数据库没有「状态」或「单选」属性列。</p>
            )}
            {choices.map((column) => (
              <button
                key={column.id}
                type="button"
                className={`nb-db-menu-item ${column.id === current?.id ? "is-active" : ""}`}
                onClick={() => {
                  actions.set_group(column.id);
                  menu.close();
                }}
              >
                {column.name}
              </button>
            ))}
            <button
              type="button"
              className="nb-db-menu-item"
              onClick={() => {
                void actions.create_view_column("status");
                menu.close();
              }}
            >
              <Plus size={13} /> {choices.length === 0 ? "自动创建「状态」列" : "新建状态属性列"}
            </button>
          </div>
        </Popover>
      )}
    </>
  );
}

export function Toolbar(props: ToolbarProps) {
  const { data, actions } = props;
  const filterMenu = useAnchor();
  const sortMenu = useAnchor();
  const narrowed = props.query.trim() !== "" || props.filters.length > 0;
  return (
    <div className="nb-db-toolbar">
      <div className="nb-db-tabs" role="tablist">
        {VIEWS.map(({ view, label }) => {
          const Icon = VIEW_ICONS[view];
          return (
            <button
              key={view}
              type="button"
              role="tab"
              aria-selected={data.activeView === view}
              className={`nb-db-tab ${data.activeView === view ? "is-active" : ""}`}
              onClick={() => actions.switch_view(view)}
            >
              <Icon size={14} /> {label}
            </button>
          );
        })}
      </div>
      <div className="nb-db-tools">
        <span className="nb-db-search">
          <Search size={13} />
          <input
            placeholder="搜索记录..."
            aria-label="搜索记录..."
            value={props.query}
            onChange={(event) => props.onQuery(event.target.value)}
          />
          {props.query !== "" && (
            <button
              type="button"
              className="nb-db-icon-button"
              title="清空搜索"
              onClick={() => props.onQuery("")}
            >
              <X size={12} />
            </button>
          )}
        </span>
        {narrowed && (
          <span className="nb-db-count">
            {props.shown} / {data.rows.length} 条
          </span>
        )}
        <button
          type="button"
          className="nb-btn"
          onClick={(event) => filterMenu.toggle(event.currentTarget)}
        >
          <ListFilter size={13} /> 筛选
          {props.filters.length > 0 ? ` (${props.filters.length})` : ""}
        </button>
        <button
          type="button"
          className="nb-btn"
          onClick={(event) => sortMenu.toggle(event.currentTarget)}
        >
          <ArrowUpDown size={13} /> 排序{props.sorts.length > 0 ? ` (${props.sorts.length})` : ""}
        </button>
        {data.activeView === "board" && <GroupButton data={data} actions={actions} />}
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          onClick={() => void actions.create_row()}
        >
          <Plus size={13} /> 新建记录
        </button>
      </div>
      {filterMenu.anchor !== null && (
        <Popover anchor={filterMenu.anchor} onClose={filterMenu.close} label="筛选条件">
          <FilterMenu columns={data.columns} filters={props.filters} onFilters={props.onFilters} />
        </Popover>
      )}
      {sortMenu.anchor !== null && (
        <Popover anchor={sortMenu.anchor} onClose={sortMenu.close} label="排序规则">
          <SortMenu columns={data.columns} sorts={props.sorts} onSorts={props.onSorts} />
        </Popover>
      )}
    </div>
  );
}
