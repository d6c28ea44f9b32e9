// Chinese search words for the words of line-icon names ("CalendarDays" → calendar, days), so
// the icon search understands both languages. One line per English word.
// i18n-keep: search words, never shown.
const VOCABULARY = `
file 文件 文档
files 文件 多个文件
text 文本 文字
document 文档
page 页面
pages 页面
folder 文件夹 目录
folders 文件夹
archive 归档 存档
book 书 书籍
books 书 书架
notebook 笔记本
note 笔记 便签
notepad 记事本
sticky 便利贴
clipboard 剪贴板
newspaper 报纸 新闻
library 图书馆 资料库
scroll 卷轴
paperclip 回形针 附件
paper 纸
receipt 收据 票据
ticket 票 门票
bookmark 书签 收藏
sheet 表单 纸张
spreadsheet 电子表格
table 表格
list 列表 清单
todo 待办
check 勾选 完成 对勾
checks 勾选 多选
square 方形 方块
circle 圆 圆形
badge 徽章
tag 标签
tags 标签
hash 井号 话题
sticker 贴纸
signature 签名
stamp 印章
pen 钢笔 笔
pencil 铅笔
highlighter 荧光笔
eraser 橡皮
brush 刷子 画笔
paintbrush 画笔
palette 调色板
feather 羽毛
type 字体 文字
heading 标题
quote 引用
text_cursor 光标
letter 字母 信
languages 语言 翻译
briefcase 公文包 工作
calendar 日历 日程 日期
clock 时钟 时间
timer 计时器
alarm 闹钟 提醒
hourglass 沙漏
watch 手表
history 历史
inbox 收件箱
mail 邮件
mails 邮件
send 发送
message 消息
messages 消息
chat 聊天
phone 电话
contact 联系人
user 用户 个人
users 用户 团队
person 人
team 团队
group 群组
building 大楼 公司
presentation 演示 汇报
projector 投影
kanban 看板 任务
layout 布局
dashboard 仪表盘
chart 图表
bar 柱状
pie 饼图
line 线条
area 面积
trending 趋势
target 目标
goal 目标
flag 旗帜
milestone 里程碑
trophy 奖杯
award 奖项
medal 奖牌
crown 皇冠
gem 宝石
diamond 钻石
star 星星 收藏
stars 星星
sparkle 闪光
sparkles 闪光 亮点
lightbulb 灯泡 灵感 想法 创意
idea 想法 创意
brain 大脑 思考
rocket 火箭 启动 发布
zap 闪电
flame 火焰
fire 火
bolt 闪电
graduation 毕业
cap 帽子
school 学校
backpack 书包
microscope 显微镜
flask 烧瓶 实验
atom 原子 科学
dna 基因
calculator 计算器
sigma 求和
pi 圆周率
ruler 尺子
compass 指南针
globe 地球 全球
earth 地球
code 代码
terminal 终端 命令行
database 数据库
server 服务器
cpu 处理器
chip 芯片
hard 硬盘
drive 驱动器 硬盘
cloud 云
wifi 无线 网络
bluetooth 蓝牙
network 网络
git 版本
branch 分支
commit 提交
merge 合并
pull 拉取
request 请求
bug 缺陷 虫子
binary 二进制
braces 花括号
brackets 括号
variable 变量
function 函数
regex 正则
laptop 笔记本电脑
monitor 显示器
computer 电脑
smartphone 手机
tablet 平板
keyboard 键盘
mouse 鼠标
printer 打印机
usb 接口
plug 插头
cable 电缆
battery 电池
app 应用
window 窗口
bot 机器人
robot 机器人
webhook 回调
api 接口
qr 二维码
scan 扫描
lock 锁 加密 安全
unlock 解锁
key 钥匙 密钥
shield 盾牌 防护
fingerprint 指纹
eye 眼睛 查看
off 关闭
ban 禁止
alert 警告 提醒
triangle 三角
octagon 八边形
info 信息
help 帮助
question 问题
home 首页 家
house 房子
bed 床 睡觉
bath 浴室
sofa 沙发
lamp 台灯
coffee 咖啡
cup 杯子
wine 葡萄酒
beer 啤酒
utensils 餐具 吃饭
pizza 披萨
apple 苹果
cherry 樱桃
grape 葡萄
banana 香蕉
carrot 胡萝卜
salad 沙拉
cake 蛋糕
cookie 饼干
ice 冰
cream 奶油
sandwich 三明治
soup 汤
egg 鸡蛋
fish 鱼
beef 牛肉
shopping 购物
cart 购物车
bag 包
store 商店
shop 商店
gift 礼物
package 包裹
box 盒子
truck 卡车
car 汽车
bus 公交
train 火车
plane 飞机
ship 轮船
sailboat 帆船
bike 自行车
bicycle 自行车
footprints 脚印
map 地图
pin 图钉 位置
navigation 导航
route 路线
luggage 行李
tent 帐篷 露营
mountain 山
trees 树林
tree 树
palmtree 棕榈树
palm 棕榈
sun 太阳
moon 月亮
sunrise 日出
sunset 日落
rain 雨
snowflake 雪花
snow 雪
wind 风
umbrella 雨伞
thermometer 温度计
rainbow 彩虹
leaf 叶子
flower 花
sprout 发芽
clover 三叶草
cactus 仙人掌
waves 波浪
droplet 水滴
droplets 水滴
heart 爱心 喜欢
smile 微笑
laugh 大笑
frown 皱眉
meh 无聊
angry 生气
party 派对 庆祝
popper 礼花
balloon 气球
music 音乐
headphones 耳机
mic 麦克风
radio 收音机
film 电影
clapperboard 场记板
tv 电视
video 视频
camera 相机
image 图片
images 图片
gallery 相册
aperture 光圈
gamepad 游戏手柄 游戏
dice 骰子
puzzle 拼图
dumbbell 哑铃 健身
volleyball 排球
football 足球
baseball 棒球
run 跑步
activity 活动
heartbeat 心跳
pill 药
stethoscope 听诊器
hospital 医院
syringe 注射器
bandage 绷带
baby 婴儿
dog 狗
cat 猫
bird 鸟
rabbit 兔子
turtle 乌龟
squirrel 松鼠
rat 老鼠
paw 爪子 宠物
bone 骨头
shirt 衬衫
glasses 眼镜
scissors 剪刀
hammer 锤子
wrench 扳手 工具
screwdriver 螺丝刀
axe 斧头
shovel 铲子
drill 电钻
construction 施工
wallet 钱包
credit 信用
card 卡片
banknote 纸币
coins 硬币
dollar 美元
euro 欧元
japanese 日元
yen 日元
piggy 存钱罐
bank 银行
landmark 地标
percent 百分比
plus 加号 添加
minus 减号
x 关闭 叉
search 搜索
filter 筛选
settings 设置
cog 齿轮 设置
sliders 滑块 调节
menu 菜单
more 更多
grid 网格
columns 分栏
rows 行
panel 面板
sidebar 侧栏
maximize 最大化
minimize 最小化
expand 展开
shrink 收缩
refresh 刷新
rotate 旋转
repeat 重复
shuffle 随机
undo 撤销
redo 重做
save 保存
download 下载
upload 上传
share 分享
link 链接
unlink 取消链接
external 外部
copy 复制
trash 回收站 删除
delete 删除
edit 编辑
zoom 缩放
move 移动
hand 手
pointer 指针
touch 触摸
thumbs 点赞
up 上
down 下
left 左
right 右
arrow 箭头
arrows 箭头
chevron 折角
corner 角落
log 日志 登录
in 进入
out 退出
power 电源
toggle 开关
play 播放
pause 暂停
stop 停止
skip 跳过
forward 前进
back 后退
fast 快速
volume 音量
bell 铃铛 通知
notification 通知
megaphone 喇叭 公告
speaker 扬声器
rss 订阅
podcast 播客
at 艾特
wand 魔杖
magic 魔法
crop 裁剪
layers 图层
frame 画框
shapes 形状
pentagon 五边形
hexagon 六边形
cone 圆锥
cylinder 圆柱
cube 立方体
component 组件
blocks 积木 模块
workflow 工作流
infinity 无限
anchor 锚
magnet 磁铁
recycle 回收
ghost 幽灵
skull 骷髅
swords 剑
sword 剑
castle 城堡
church 教堂
factory 工厂
warehouse 仓库
hotel 酒店
university 大学
tower 塔
fuel 燃料
parking 停车
lightning 闪电
days 天
day 天 日
week 周
month 月
number 数字
0 零 0
1 一 1
2 二 2
3 三 3
4 四 4
5 五 5
6 六 6
7 七 7
8 八 8
9 九 9
a
z
ab
abc 字母
`;

export const ICON_WORDS: ReadonlyMap<string, string> = new Map(
  VOCABULARY.trim()
    .split("\n")
    .map((line): [string, string] => {
      const [key = "", ...words] = line.trim().split(/\s+/);
      return [key, words.join(" ")];
    }),
);

/** "CalendarDays" → calendar, days; "Building2" → building, 2; digits stand alone. */
export function icon_name_words(name: string): string[] {
  return (name.match(/[A-Z]?[a-z]+|[A-Z]+(?![a-z])|\d/g) ?? []).map((word) => word.toLowerCase());
}

function chinese_words(word: string): string {
  return (
    ICON_WORDS.get(word) ?? (word.endsWith("s") ? (ICON_WORDS.get(word.slice(0, -1)) ?? "") : "")
  );
}

/** What a query is matched against: the name, its words in two spellings, and their Chinese words. */
export function icon_search_text(name: string): string {
  const words = icon_name_words(name);
  return [name.toLowerCase(), words.join(" "), words.join("-"), ...words.map(chinese_words)].join(
    " ",
  );
}

/** Every blank-separated part of the query must occur in the search text. */
export function matches_query(searchText: string, query: string): boolean {
  const parts = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  return parts.every((part) => searchText.includes(part));
}
