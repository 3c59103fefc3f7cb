const { chromium } = require('playwright-core');
const fs = require('fs');
// Walks the advertiser pages of a running velmquay in headless Chromium and
// saves a screenshot of each step in OUT: sign up, confirm (the link read from
// the mail sink's folder), sign in, make a campaign, upload its picture; then,
// as the server administrator, add funds; then show the ad block and click it.
//   BASE=http://127.0.0.1:18437 MAIL=<sink folder> IMAGES=<AdsImagePath> OUT=<folder> ADMINPW=<password> node walk.js
// Needs playwright-core (npm) and Debian's chromium.
const base = process.env.BASE || 'http://127.0.0.1:18437';
const mailDir = process.env.MAIL, imagesDir = process.env.IMAGES, out = process.env.OUT || '.';
const shot = async (page, n) => { await page.screenshot({ path: `${out}/${n}.png`, fullPage: true }); console.log('shot', n, page.url()); };
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  await page.goto(base + '/kvweb/ads');
  await shot(page, '01-signin');
  await page.click('text=Sign up as an advertiser');
  await page.fill('#fullname', 'Ann Lee'); await page.fill('#email', 'Ann@Example.org'); await page.fill('#company', 'Lee Shoes, Ltd');
  await page.fill('#phone', '555 0101'); await page.fill('#country', 'South Africa'); await page.fill('#username', 'annlee');
  await page.fill('#mpassword', 'shoes, and more'); await page.fill('#passquestion', 'First shop?');
  await shot(page, '02-signup-form');
  await page.click('input[type=submit]');
  await shot(page, '03-signed-up');
  const mails = fs.readdirSync(mailDir);
  const mail = fs.readFileSync(mailDir + '/' + mails.sort((a, b) => parseInt(a) - parseInt(b)).pop(), 'utf8').replace(/=\r?\n/g, '').replace(/=3D/g, '=');
  const link = mail.match(/http:\/\/\S+Validate\.asp\?id=[a-z0-9]+/)[0];
  console.log('link', link);
  await page.goto(link);
  await shot(page, '04-validated');
  await page.click('text=Verification Successful - click to login');
  await page.fill('#username', 'annlee'); await page.fill('#password', 'shoes, and more');
  await page.click('input[type=submit]');
  await shot(page, '05-campaigns-empty');
  await page.click('text=New campaign');
  await page.fill('#name', 'Spring sale'); await page.fill('#headline', 'Half price shoes');
  await page.fill('#line1', 'All summer shoes at half price until the end of the month');
  await page.fill('#website', 'shop.example/sale'); await page.fill('#budgettotal', '1,500.00');
  await page.selectOption('#TARGETCOUNTRY', 'ZA');
  await page.type('#TARGETCITY', 'cape');
  await page.waitForTimeout(500);
  await shot(page, '06-campaign-form');
  await page.click('input[type=submit]');
  await shot(page, '07-campaign-listed');
  await page.click('a:has-text("Image")');
  const picture = await browser.newPage({ viewport: { width: 110, height: 80 } });
  await picture.setContent('<body style="margin:0;background:linear-gradient(135deg,#3b59ba,#f2a900)"><b style="font:bold 20px Arial;color:#fff;display:block;padding:24px 8px">SHOES</b></body>');
  await picture.screenshot({ path: `${out}/shoes.png` });
  await picture.close();
  await page.setInputFiles('input[type=file]', `${out}/shoes.png`);
  await page.click('input[type=submit]');
  await shot(page, '08-with-picture');
  // The server administrator adds funds, so that the campaign is shown.
  const admin = await browser.newContext();
  let r = await admin.request.post(base + '/rpc/Ads/IsServerAdministrator', { form: { Username: 'admin', Password: process.env.ADMINPW || 'adminpw' } });
  console.log('admin', await r.text());
  const id = fs.readdirSync(imagesDir)[0];
  r = await admin.request.post(base + '/rpc/Ads/AddFunds', { form: { Advertiser: id, Amount: '250.00', Reference: 'Wire 0042' } });
  console.log('AddFunds', await r.text());
  await page.goto(base + '/kvweb/ads/Funds.asp');
  await shot(page, '09-funds');
  // The ad block as the browser interface's frame shows it.
  const block = await browser.newPage({ viewport: { width: 420, height: 300 } });
  await block.goto(base + '/kvads/GetMobileAds.asp');
  await shot(block, '10-ad-block');
  // The click answers 302 to the campaign's web site (not reachable here).
  block.context().on('response', r => { if (r.url().includes('Update.asp')) console.log('click', r.status(), r.headers()['location']); });
  const [popup] = await Promise.all([block.waitForEvent('popup'), block.click('a:has-text("Half price shoes")')]);
  await popup.waitForLoadState().catch(() => {});
  await page.goto(base + '/kvweb/ads/Campaigns.asp');
  await shot(page, '11-campaign-clicked');
  await browser.close();
})().catch(e => { console.error(e); process.exit(1); });
