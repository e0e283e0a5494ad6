<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Tarnwick</name>
    <message>
        <source>Tarnwick</source>
        <translation>Tarnwick</translation>
    </message>
    <message>
        <source> - 网页图片批量下载</source>
        <translation> - Bulk picture downloader</translation>
    </message>
    <message>
        <source>如有疑问，可通过帮助菜单反馈与咨询 （Tarnwick 开源项目）</source>
        <translation>Questions or problems? See the Help menu (Tarnwick, an open-source project)</translation>
    </message>
    <message>
        <source>类型：</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>网址：</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>下  载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>保存路径：</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>网页范围(只下载一页时，不用设置该项)</source>
        <translation>Page range (not needed for a single page)</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>通配符长度：</source>
        <translation>Digits:</translation>
    </message>
    <message>
        <source>(0~255)</source>
        <translation>(0~255)</translation>
    </message>
    <message>
        <source>预览：</source>
        <translation>Preview:</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Keywords</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>删除设置</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>修改设置</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>增加设置</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>网址前面的关键字</source>
        <translation>Before the URL</translation>
    </message>
    <message>
        <source>网址后面的关键字</source>
        <translation>After the URL</translation>
    </message>
    <message>
        <source>只下载包含关键字</source>
        <translation>Only URLs with</translation>
    </message>
    <message>
        <source>的网址</source>
        <translation> </translation>
    </message>
    <message>
        <source>不下载包含关键字</source>
        <translation>Skip URLs with</translation>
    </message>
    <message>
        <source>将网址中的</source>
        <translation>In URLs replace</translation>
    </message>
    <message>
        <source>替换为</source>
        <translation>with</translation>
    </message>
    <message>
        <source>HTML开始关键字</source>
        <translation>HTML start</translation>
    </message>
    <message>
        <source>HTML结束关键字</source>
        <translation>HTML end</translation>
    </message>
    <message>
        <source>&lt;登录&gt;</source>
        <translation>&lt;Sign in&gt;</translation>
    </message>
    <message>
        <source>自定义登录</source>
        <translation>Sign in to a site</translation>
    </message>
    <message>
        <source>&lt;设置&gt;</source>
        <translation>&lt;Settings&gt;</translation>
    </message>
    <message>
        <source>下载参数设置</source>
        <translation>Download settings</translation>
    </message>
    <message>
        <source>文件名设置</source>
        <translation>File names</translation>
    </message>
    <message>
        <source>只生成迅雷下载列表</source>
        <translation>Only write a Thunder list</translation>
    </message>
    <message>
        <source>只生成 aria2 下载列表</source>
        <translation>Only write an aria2 list</translation>
    </message>
    <message>
        <source>生成图片原始名文件</source>
        <translation>Write the source-name file</translation>
    </message>
    <message>
        <source>修正图片顺序</source>
        <translation>Fix picture order</translation>
    </message>
    <message>
        <source>修正图片格式</source>
        <translation>Fix picture format</translation>
    </message>
    <message>
        <source>下载完成后打开保存路径</source>
        <translation>Open the folder when done</translation>
    </message>
    <message>
        <source>发送来源网址 (Referer)</source>
        <translation>Send the Referer</translation>
    </message>
    <message>
        <source>跳过已存在的文件</source>
        <translation>Skip existing files</translation>
    </message>
    <message>
        <source>&lt;导入/导出&gt;</source>
        <translation>&lt;Import/Export&gt;</translation>
    </message>
    <message>
        <source>导入下载文件并开始下载</source>
        <translation>Import a download file and start</translation>
    </message>
    <message>
        <source>导出下载文件</source>
        <translation>Export the download file</translation>
    </message>
    <message>
        <source>导出迅雷下载列表</source>
        <translation>Export the Thunder list</translation>
    </message>
    <message>
        <source>&lt;帮助&gt;</source>
        <translation>&lt;Help&gt;</translation>
    </message>
    <message>
        <source>使用说明</source>
        <translation>How to use</translation>
    </message>
    <message>
        <source>软件咨询</source>
        <translation>Questions</translation>
    </message>
    <message>
        <source>问题反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&lt;特殊功能定制&gt;</source>
        <translation>&lt;Custom features&gt;</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>确 定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>前缀</source>
        <translation>Prefix</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>后缀</source>
        <translation>Suffix</translation>
    </message>
    <message>
        <source>将文件名中的</source>
        <translation>In names replace</translation>
    </message>
    <message>
        <source>相册路径(相册名)</source>
        <translation>Album folder (album name)</translation>
    </message>
    <message>
        <source>相册名</source>
        <translation>Album name</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>前后缀说明</source>
        <translation>About prefixes</translation>
    </message>
    <message>
        <source>线程数(1~15)：</source>
        <translation>Threads (1~15):</translation>
    </message>
    <message>
        <source>超时(S, &gt;=10)：</source>
        <translation>Timeout (s, &gt;=10):</translation>
    </message>
    <message>
        <source>图片最小值(K)：</source>
        <translation>Smallest (KB):</translation>
    </message>
    <message>
        <source>图片最大值(K)：</source>
        <translation>Largest (KB):</translation>
    </message>
    <message>
        <source>登录成功后手动关闭对话框</source>
        <translation>Close this window once you have signed in</translation>
    </message>
    <message>
        <source>在此输入你要保存为的类型名</source>
        <translation>Name of the new type</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>终止下载</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>打开图片</source>
        <translation>Open picture</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open its folder</translation>
    </message>
</context>
</TS>
