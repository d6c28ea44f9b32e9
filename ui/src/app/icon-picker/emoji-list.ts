// The emoji offered by the icon picker, in order, with their search words.
// i18n-keep: search words, never shown.
const EMOJI = `
📄 文档 页面 file page
📝 笔记 记录 memo note
📒 笔记本 notebook
📚 书 书籍 books
📖 阅读 书 book read
🔖 书签 bookmark
📌 图钉 置顶 pin
📎 回形针 附件 clip
🗂️ 分类 索引 dividers
🗃️ 数据库 卡片盒 database
📁 文件夹 folder
🗄️ 档案柜 cabinet
📅 日历 日期 calendar
🗓️ 日程 计划 schedule
⏰ 闹钟 提醒 alarm
⏳ 沙漏 倒计时 hourglass
✅ 完成 待办 done check
☑️ 勾选 checkbox
📋 清单 剪贴板 clipboard
📊 图表 统计 chart
📈 增长 趋势 growth
📉 下降 decline
🎯 目标 target goal
🚩 旗帜 标记 flag
🏁 终点 完成 finish
🏆 奖杯 成就 trophy
🥇 第一 金牌 medal
⭐ 星星 收藏 star
🌟 闪亮 重点 shine
✨ 闪光 亮点 sparkles
💡 灵感 想法 idea
🧠 大脑 思考 brain
🚀 火箭 发布 rocket
⚡ 闪电 快速 zap
🔥 火 热门 fire
💎 宝石 钻石 gem
🎨 艺术 设计 art
✏️ 铅笔 编辑 pencil
🖊️ 钢笔 书写 pen
🖌️ 画笔 绘画 brush
💻 电脑 编程 laptop
🖥️ 显示器 电脑 desktop
⌨️ 键盘 keyboard
🛠️ 工具 修理 tools
⚙️ 设置 齿轮 settings
🔧 扳手 维护 wrench
🔒 锁 加密 安全 lock
🔑 钥匙 密码 key
🧪 实验 测试 test
🔬 显微镜 研究 science
🧮 算盘 计算 abacus
🌐 网络 全球 web
☁️ 云 cloud
📦 包裹 快递 package
🎁 礼物 gift
🛒 购物 cart
💰 钱 财务 money
💳 信用卡 支付 card
🏦 银行 bank
🧾 收据 账单 receipt
🏠 家 首页 home
🏢 公司 办公 office
🏫 学校 school
🎓 毕业 学习 study
👥 团队 成员 team
👤 个人 用户 user
🤝 合作 握手 deal
💬 聊天 消息 chat
📧 邮件 email
📞 电话 phone
📣 公告 宣传 announce
🔔 通知 提醒 bell
✈️ 旅行 飞机 travel
🗺️ 地图 路线 map
🧳 行李 出差 luggage
🏖️ 度假 海滩 beach
⛰️ 山 户外 mountain
🏕️ 露营 camping
🚗 汽车 出行 car
🚲 自行车 骑行 bike
🏃 跑步 运动 run
💪 健身 力量 fitness
🧘 冥想 瑜伽 yoga
⚽ 足球 football
🏀 篮球 basketball
🎮 游戏 game
🎬 电影 影视 movie
🎵 音乐 music
🎧 耳机 播客 headphones
📷 相机 拍照 camera
🖼️ 图片 画 picture
🎉 庆祝 派对 party
🎂 生日 蛋糕 birthday
☕ 咖啡 coffee
🍵 茶 tea
🍳 做饭 烹饪 cooking
🍎 苹果 水果 apple
🥗 沙拉 健康 salad
🍜 面条 美食 noodles
🍕 披萨 pizza
🌱 成长 发芽 sprout
🌿 植物 自然 herb
🌸 花 春天 flower
🌳 树 自然 tree
☀️ 太阳 晴天 sun
🌙 月亮 夜晚 moon
🌧️ 下雨 天气 rain
❄️ 雪 冬天 snow
❤️ 爱心 喜欢 heart
😊 开心 微笑 smile
😎 酷 cool
🤔 思考 疑问 thinking
🐶 狗 宠物 dog
🐱 猫 宠物 cat
🐼 熊猫 panda
🦊 狐狸 fox
❓ 问题 疑问 question
❗ 重要 注意 important
⚠️ 警告 风险 warning
🔗 链接 link
`;

export const EMOJI_LIST: readonly { emoji: string; words: string }[] = EMOJI.trim()
  .split("\n")
  .map((line) => {
    const [emoji = "", ...words] = line.trim().split(/\s+/);
    return { emoji, words: words.join(" ").toLowerCase() };
  });

export function emoji_matches(entry: { emoji: string; words: string }, query: string): boolean {
  const wanted = query.trim().toLowerCase();
  if (wanted === "" || wanted === entry.emoji) return true;
  return wanted.split(/\s+/).every((part) => entry.words.includes(part));
}
