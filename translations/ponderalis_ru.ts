<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>pond::AboutBox</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Version %1, Qt %2</source>
        <translation>Версия %1, Qt %2</translation>
    </message>
    <message>
        <source>A simulator of taons in extended precision</source>
        <translation>Симулятор таонов с расширенной точностью</translation>
    </message>
    <message>
        <source>Written by the Ponderalis developers</source>
        <translation>Авторы: разработчики Ponderalis</translation>
    </message>
    <message>
        <source>Home page: none yet</source>
        <translation>Домашняя страница: пока нет</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>pond::EditDlg</name>
    <message>
        <source> Editing of gravon's values</source>
        <translation> Редактирование значений гравонов</translation>
    </message>
    <message>
        <source>Global parametrs</source>
        <translation>Общие параметры</translation>
    </message>
    <message>
        <source>Differential of time</source>
        <translation>Дифференциал времени</translation>
    </message>
    <message>
        <source>Gravon</source>
        <translation>Гравон</translation>
    </message>
    <message>
        <source>Parametrs</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Coordinats</source>
        <translation>Координаты</translation>
    </message>
    <message>
        <source>VeloCity</source>
        <translation>Скорость</translation>
    </message>
    <message>
        <source>There is Gravon</source>
        <translation>Гравон есть</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Да</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Сохр. как</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>EditFileName</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Gravons</source>
        <translation>Гравоны</translation>
    </message>
    <message>
        <source>Velo</source>
        <translation>Скор.</translation>
    </message>
</context>
<context>
    <name>pond::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Floating point division by zero</source>
        <translation>Деление на ноль в вычислениях с плавающей точкой</translation>
    </message>
    <message>
        <source>Invalid floating point operation</source>
        <translation>Недопустимая операция с плавающей точкой</translation>
    </message>
    <message>
        <source>Floating point overflow</source>
        <translation>Переполнение в вычислениях с плавающей точкой</translation>
    </message>
    <message>
        <source>Read beyond end of file</source>
        <translation>Чтение за концом файла</translation>
    </message>
    <message>
        <source>'%1' is not a valid floating point value</source>
        <translation>«%1» не является допустимым числом с плавающей точкой</translation>
    </message>
    <message>
        <source>'%1' is not a valid integer value</source>
        <translation>«%1» не является допустимым целым числом</translation>
    </message>
    <message>
        <source>Cannot open "%1": %2</source>
        <translation>Не удаётся открыть «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot read "%1": %2</source>
        <translation>Не удаётся прочитать «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot write "%1": %2</source>
        <translation>Не удаётся записать «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot close "%1": %2</source>
        <translation>Не удаётся закрыть «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot create "%1": %2</source>
        <translation>Не удаётся создать «%1»: %2</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Это не обычный файл</translation>
    </message>
    <message>
        <source>%1: %2 bytes; a taon file has 3912 bytes</source>
        <translation>%1: %2 Б; файл таонов занимает ровно 3912 Б</translation>
    </message>
    <message>
        <source>%1: %2 byte; a taon file has 3912 bytes</source>
        <translation>%1: %2 Б; файл таонов занимает ровно 3912 Б</translation>
    </message>
    <message>
        <source>%1: %2 bytes of text; a taon file has 3912 bytes (ponderalis-tnf make turns taon text into one)</source>
        <translation>%1: %2 Б текста; файл таонов занимает ровно 3912 Б (ponderalis-tnf make превращает текст таонов в такой файл)</translation>
    </message>
    <message>
        <source>%1: %2 byte of text; a taon file has 3912 bytes (ponderalis-tnf make turns taon text into one)</source>
        <translation>%1: %2 Б текста; файл таонов занимает ровно 3912 Б (ponderalis-tnf make превращает текст таонов в такой файл)</translation>
    </message>
</context>
<context>
    <name>pond::MainWindow</name>
    <message>
        <source>Calculation for Center mass</source>
        <translation>Расчёт центра масс</translation>
    </message>
    <message>
        <source>StopReset</source>
        <translation>Обнулять</translation>
    </message>
    <message>
        <source>OnlyReset</source>
        <translation>Сброс</translation>
    </message>
    <message>
        <source>Listing</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Commentary</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>No Comment</source>
        <translation>Нет комментария</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Formula</source>
        <translation>Формула</translation>
    </message>
    <message>
        <source>E-Gravons</source>
        <translation>E-гравоны</translation>
    </message>
    <message>
        <source>PE-Gravons</source>
        <translation>PE-гравоны</translation>
    </message>
    <message>
        <source>PES-Gravons</source>
        <translation>PES-гравоны</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Шаг:</translation>
    </message>
    <message>
        <source>Show Listing</source>
        <translation>Обновлять</translation>
    </message>
    <message>
        <source>Cool</source>
        <translation>Охл.</translation>
    </message>
    <message>
        <source>Make null of velocity</source>
        <translation>Обнулить скорости</translation>
    </message>
    <message>
        <source>dt =</source>
        <translation>dt =</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>Амплитуда</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Новый</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Save As ...</source>
        <translation>Сохранить как ...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Show Images</source>
        <translation>Показать изображения</translation>
    </message>
    <message>
        <source>Taons</source>
        <translation>Таоны</translation>
    </message>
    <message>
        <source>Spiral</source>
        <translation>Спираль</translation>
    </message>
    <message>
        <source>ShowSpin</source>
        <translation>Показывать вращение</translation>
    </message>
    <message>
        <source>Show Numbers of Points</source>
        <translation>Показывать номера точек</translation>
    </message>
    <message>
        <source>Move to center</source>
        <translation>Переместить в центр</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Управление</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Влево</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Вправо</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Вниз</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>English Help</source>
        <translation>Справка на английском</translation>
    </message>
    <message>
        <source>Russian Help</source>
        <translation>Справка на русском</translation>
    </message>
    <message>
        <source>Poland Help</source>
        <translation>Справка на польском</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>Пуск</translation>
    </message>
    <message>
        <source>The text was changed. Save now?</source>
        <translation>Текст изменён. Сохранить сейчас?</translation>
    </message>
    <message>
        <source>The start File not found.</source>
        <translation>Стартовый файл не найден.</translation>
    </message>
    <message>
        <source>Export Picture ...</source>
        <translation>Экспорт изображения ...</translation>
    </message>
    <message>
        <source>Readout Plot</source>
        <translation>График показаний</translation>
    </message>
    <message>
        <source>Trails</source>
        <translation>Следы</translation>
    </message>
    <message>
        <source>Trail Length</source>
        <translation>Длина следа</translation>
    </message>
    <message>
        <source>Drawing Pace</source>
        <translation>Частота отрисовки</translation>
    </message>
    <message>
        <source>Every Step</source>
        <translation>Каждый шаг</translation>
    </message>
    <message>
        <source>Every 10th Step</source>
        <translation>Каждый 10-й шаг</translation>
    </message>
    <message>
        <source>Every 100th Step</source>
        <translation>Каждый 100-й шаг</translation>
    </message>
    <message>
        <source>Extras</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>Single Step</source>
        <translation>Один шаг</translation>
    </message>
    <message>
        <source>=A= true</source>
        <translation>=A= вкл</translation>
    </message>
    <message>
        <source>=A= false</source>
        <translation>=A= выкл</translation>
    </message>
    <message>
        <source>Yes Null</source>
        <translation>Да ноль</translation>
    </message>
    <message>
        <source>* Blockade Y, Z in positions - 41 -:- 44  and  Blockade X, Y, Z in positions - 45 -:- 48 *</source>
        <translation>* Блокада Y, Z в позициях - 41 -:- 44  и  блокада X, Y, Z в позициях - 45 -:- 48 *</translation>
    </message>
    <message>
        <source>    n1    n2    n3    n4   Long Vector Cm       Speed Cm          </source>
        <translation>    n1    n2    n3    n4   Длина вектора Cm    Скорость Cm</translation>
    </message>
    <message>
        <source>While checked, a run keeps Long Vector Cm and Speed Cm at 0. Uncheck it to watch the centre-of-mass readout after every step.</source>
        <translation>Пока флажок включён, расчёт держит Длину вектора Cm и Скорость Cm равными 0. Снимите его, чтобы следить за показаниями центра масс после каждого шага.</translation>
    </message>
    <message>
        <source>Steps done since Open or New. The count stays still during a run until you double-click the number beside Time:; double-click it again to freeze it.</source>
        <translation>Шаги, сделанные после Открыть или Новый. Во время расчёта счёт стоит, пока вы не щёлкнете дважды число рядом с Шаг:; повторный двойной щелчок замораживает его.</translation>
    </message>
    <message>
        <source>Steps done since Open or New. Double-click to follow the run step by step; double-click again to freeze the count.</source>
        <translation>Шаги, сделанные после Открыть или Новый. Дважды щёлкните, чтобы следить за расчётом шаг за шагом; повторный двойной щелчок замораживает счёт.</translation>
    </message>
    <message>
        <source>The commentary was changed and is not saved. Save it before closing?</source>
        <translation>Комментарий изменён и не сохранён. Сохранить его перед закрытием?</translation>
    </message>
    <message>
        <source>Larger Dots</source>
        <translation>Крупные точки</translation>
    </message>
    <message>
        <source>Fit Picture to Window</source>
        <translation>Картинка по размеру окна</translation>
    </message>
    <message>
        <source>Axes Mark</source>
        <translation>Значок осей</translation>
    </message>
    <message>
        <source>Caption on Exported Pictures</source>
        <translation>Подпись на экспортируемых картинках</translation>
    </message>
    <message>
        <source>step %1   t = %2   %3</source>
        <translation>шаг %1   t = %2   %3</translation>
    </message>
    <message>
        <source>The taons were changed and are not saved. Save them before closing?</source>
        <translation>Таоны изменены и не сохранены. Сохранить их перед закрытием?</translation>
    </message>
    <message>
        <source>The taons and the commentary were changed and are not saved. Save them before closing?</source>
        <translation>Таоны и комментарий изменены и не сохранены. Сохранить их перед закрытием?</translation>
    </message>
    <message>
        <source>Set as the commentary says: %1, Cool %2</source>
        <translation>Установлено по комментарию: %1, охлаждение %2</translation>
    </message>
    <message>
        <source>on</source>
        <translation>вкл.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>выкл.</translation>
    </message>
    <message>
        <source>Long Vector Cm</source>
        <translation>Длина вектора Cm</translation>
    </message>
    <message>
        <source>Speed Cm</source>
        <translation>Скорость Cm</translation>
    </message>
    <message>
        <source>Picture of the taons</source>
        <translation>Изображение таонов</translation>
    </message>
    <message>
        <source>Lamp: stopped</source>
        <translation>Лампа: остановлено</translation>
    </message>
    <message>
        <source>Lamp: running</source>
        <translation>Лампа: идёт расчёт</translation>
    </message>
    <message>
        <source>Turn up (Teta)</source>
        <translation>Повернуть вверх (Teta)</translation>
    </message>
    <message>
        <source>Turn down (Teta)</source>
        <translation>Повернуть вниз (Teta)</translation>
    </message>
    <message>
        <source>Turn left (Phi)</source>
        <translation>Повернуть влево (Phi)</translation>
    </message>
    <message>
        <source>Turn right (Phi)</source>
        <translation>Повернуть вправо (Phi)</translation>
    </message>
    <message>
        <source>Tilt one way (Psi)</source>
        <translation>Наклонить в одну сторону (Psi)</translation>
    </message>
    <message>
        <source>Tilt the other way (Psi)</source>
        <translation>Наклонить в другую сторону (Psi)</translation>
    </message>
    <message>
        <source>Stop turning</source>
        <translation>Остановить вращение</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Увеличить</translation>
    </message>
</context>
<context>
    <name>pond::Prompts</name>
    <message>
        <source>Taons files (*.tnf)|*.tnf</source>
        <translation>Файлы таонов (*.tnf)|*.tnf</translation>
    </message>
    <message>
        <source>PNG pictures (*.png)|*.png</source>
        <translation>Изображения PNG (*.png)|*.png</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>Файлы CSV (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>Taons files (*tnf)|*.tnf</source>
        <translation>Файлы таонов (*tnf)|*.tnf</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.webm *.gif *.mkv)|*.mp4 *.webm *.gif *.mkv</source>
        <translation>Видео (*.mp4 *.webm *.gif *.mkv)|*.mp4 *.webm *.gif *.mkv</translation>
    </message>
</context>
<context>
    <name>pond::ReadoutPlot</name>
    <message>
        <source>Readout Plot</source>
        <translation>График показаний</translation>
    </message>
    <message>
        <source>Cm distance</source>
        <translation>Расстояние Cm</translation>
    </message>
    <message>
        <source>Cm speed</source>
        <translation>Скорость Cm</translation>
    </message>
    <message>
        <source>step</source>
        <translation>шаг</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save as PNG ...</source>
        <translation>Сохранить как PNG ...</translation>
    </message>
    <message>
        <source>Save as CSV ...</source>
        <translation>Сохранить как CSV ...</translation>
    </message>
    <message>
        <source>Save as CSV: no steps yet</source>
        <translation>Сохранить как CSV: шагов пока нет</translation>
    </message>
    <message>
        <source>Save as CSV: steps %1 to %2 (the plot keeps the last %3 steps)</source>
        <translation>Сохранить как CSV: шаги с %1 по %2 (график хранит последние %3 шагов)</translation>
    </message>
</context>
<context>
    <name>pond::VideoRecording</name>
    <message>
        <source>Record Video…</source>
        <translation>Запись видео…</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Record Video</source>
        <translation>Запись видео</translation>
    </message>
    <message>
        <source>Frames per second:</source>
        <translation>Кадров в секунду:</translation>
    </message>
    <message>
        <source>%1 × %2 pixels (%3 %)</source>
        <translation>%1 × %2 пикселей (%3 %)</translation>
    </message>
    <message>
        <source>Frame size:</source>
        <translation>Размер кадра:</translation>
    </message>
    <message>
        <source>● REC</source>
        <translation>● ЗАПИСЬ</translation>
    </message>
    <message>
        <source>Recording a video: File &gt; Stop Recording ends it</source>
        <translation>Идёт запись видео: Файл &gt; Остановить запись завершает её</translation>
    </message>
    <message>
        <source>In real time</source>
        <translation>В реальном времени</translation>
    </message>
    <message>
        <source>Every frame drawn</source>
        <translation>Каждый нарисованный кадр</translation>
    </message>
    <message>
        <source>Every N-th step of a run</source>
        <translation>Каждый N-й шаг счёта</translation>
    </message>
    <message>
        <source>Frames:</source>
        <translation>Кадры:</translation>
    </message>
    <message>
        <source>N:</source>
        <translation>N:</translation>
    </message>
    <message>
        <source>Caption: step, time and law</source>
        <translation>Подпись: шаг, время и закон</translation>
    </message>
</context>
<context>
    <name>pond::CommentarySettings</name>
    <message>
        <source>Law:</source>
        <translation>Формула:</translation>
    </message>
    <message>
        <source>Cool:</source>
        <translation>Охлаждение:</translation>
    </message>
    <message>
        <source>on</source>
        <translation>вкл.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>выкл.</translation>
    </message>
</context>
</TS>
