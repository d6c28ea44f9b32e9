// "写作统计": today's words, the last seven days, the streak and an 18-week heat map.
import { useRef, useState } from "react";
import { useDismiss } from "../../components/use-press-outside";
import {
  goal_percent,
  heat_level,
  heat_map,
  last_seven_days,
  parse_goal,
  writing_streak,
  type DailyWords,
} from "../../lib/writing-stats";
import { local_date_text } from "../../lib/status-text";

interface WritingStatsPopoverProps {
  words: number;
  goal: number | null;
  daily: DailyWords;
  canSetGoal: boolean;
  onSetGoal: (goal: number | null) => void;
  onClose: () => void;
}

export function WritingStatsPopover(props: WritingStatsPopoverProps) {
  const [goalText, setGoalText] = useState(props.goal === null ? "" : String(props.goal));
  const rootRef = useRef<HTMLDivElement>(null);
  useDismiss(rootRef, true, props.onClose, ".nb-wstats-toggle");

  const today = new Date();
  const streak = writing_streak(props.daily, today);
  const apply = () => props.onSetGoal(parse_goal(goalText));
  return (
    <div className="nb-wstats" ref={rootRef} role="dialog" aria-label="写作统计">
      <div className="nb-wstats-title">写作统计</div>
      {props.canSetGoal && (
        <label className="nb-wstats-goal">
          本页字数目标
          <input
            className="nb-input"
            type="number"
            step={100}
            placeholder="例如 2000"
            value={goalText}
            onChange={(event) => setGoalText(event.target.value)}
            onBlur={apply}
            onKeyDown={(event) => {
              if (event.key === "Enter") apply();
            }}
          />
        </label>
      )}
      {props.goal !== null && (
        <div className="nb-wstats-progress">
          <div className="nb-progress">
            <div
              className="nb-progress-bar"
              style={{ width: `${goal_percent(props.words, props.goal)}%` }}
            />
          </div>
          {props.words} / {props.goal}（{goal_percent(props.words, props.goal)}%）
          {goal_percent(props.words, props.goal) >= 100 ? " ✓" : ""}
        </div>
      )}
      <div className="nb-wstats-figures">
        <div>
          <strong>{props.daily[local_date_text(today)] ?? 0}</strong>
          <span>今天新写</span>
        </div>
        <div>
          <strong>{last_seven_days(props.daily, today)}</strong>
          <span>近 7 天</span>
        </div>
        <div>
          <strong>
            {streak}
            {streak > 0 ? " 🔥" : ""}
          </strong>
          <span>连续天数</span>
        </div>
      </div>
      <div className="nb-wstats-heat" aria-label="最近 18 周每天新写的字数">
        {heat_map(props.daily, today).map((column, index) => (
          <div key={index} className="nb-wstats-column">
            {column.map((cell) => (
              <span
                key={cell.date}
                className={`nb-wstats-cell level-${cell.future ? "none" : heat_level(cell.words)}`}
                title={cell.future ? undefined : `${cell.date}：${cell.words} 字`}
              />
            ))}
          </div>
        ))}
      </div>
      <p className="nb-wstats-note">
        删除不扣分，一次粘贴超过 300 字不计入；记录保存在这台电脑上。
      </p>
    </div>
  );
}
